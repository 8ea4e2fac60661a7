#include "host/session/run_files.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "host/base/message_text.h"
#include "host/base/output_file.h"
#include "host/base/places.h"
#include "host/run/machine_options.h"
#include "host/script/script.h"
#include "pc98/machine.h"

namespace host {

bool load_run_script(const Options& options, std::unique_ptr<Script>& out) {
    out.reset();
    if (options.script.empty()) return true;
    try {
        out = std::make_unique<Script>(load_script(options.script));
    } catch (const ScriptError& e) {
        std::fprintf(stderr, "seisenda: %s\n", e.what());
        return false;
    }
    return true;
}

bool run_files_apart(const Options& options, const Script* script) {
    std::vector<RunFile> inputs, outputs;
    if (script && options.script != "-")
        inputs.push_back({"--script", options.script, "the script itself"});
    if (!options.settings_file.empty())
        inputs.push_back({"--config", options.settings_file, "the settings file"});
    if (!options.load_state.empty())
        inputs.push_back({"--load-state", options.load_state, "the state it loads"});
    // The kept best is read at the start and written whole when a game beats it: a file apart
    // from every other the run writes or reads.
    if (options.keep_best)
        if (const std::string best = best_score_path(); !best.empty())
            outputs.push_back({"--keep-best", best, "the kept best score's file"});
    const std::pair<const char*, const std::string*> named[] = {
        {"--console-log", &options.console_log},
        {"--trace", &options.trace},
        {"--record", &options.record},
        {"--wav", &options.wav},
        {"--capture", &options.capture}};
    for (const auto& [option, path] : named)
        if (!path->empty()) outputs.push_back({option, *path, std::string(option) + "'s file too"});
    if (script) {
        auto saved = [&](const std::string& file) {
            for (const ScriptEvent& e : script->events)
                if (e.kind == ScriptEvent::Kind::Save && e.file == file) return true;
            return false;
        };
        for (const ScriptEvent& e : script->events) {
            if (e.kind == ScriptEvent::Kind::Input) continue;
            const ScriptVerb& verb = script_verb(e.kind);
            const std::string where = shown(script->name, SIZE_MAX) + ":" + std::to_string(e.line);
            if (verb.file == ScriptVerb::File::Written)
                outputs.push_back({where, e.file, std::string(verb.file_is) + " too"});
            // A state the script saves itself is its own to load again.
            else if (verb.file == ScriptVerb::File::Read && !saved(e.file))
                inputs.push_back({where, e.file, verb.file_is});
        }
    }
    // A drive's folder is the program's: it may make any name in it or below it, so no
    // output may be made there.
    std::vector<RunFile> folders;
    for (const pc98::DriveMount& d : options.machine.drives)
        folders.push_back(
            {"--drive", d.folder,
             std::string("drive ") + d.letter + ":'s folder " + shown(d.folder, SIZE_MAX)});
    if (auto clash = find_clash(inputs, outputs, folders)) {
        std::fprintf(stderr, "seisenda: %s\n", clash->c_str());
        return false;
    }
    return true;
}

}  // namespace host
