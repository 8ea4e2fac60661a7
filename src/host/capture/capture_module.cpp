// Capture::open in a build with capture: the file writers are in the capture module, loaded
// the first time a run names a file to capture to and never unloaded (a later dlopen of it
// hands back the same module).
#include <dlfcn.h>

#include <filesystem>
#include <string_view>

#include "host/capture/capture.h"

namespace host {

namespace {

// The module beside the program (a build folder, or the installed window program beside it),
// in the game's own folder an install makes (SEISENDA_PRIVATE_FROM_BIN, relative to the folder
// of programs), or one folder up (the tests and benchmarks of a build folder). The folders are
// named outright rather than left to the program's run path, which dlopen does not see when a
// sanitizer stands in for it.
void* load(const char* module, std::string& why) {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || std::string_view(module).find('/') != std::string_view::npos) {
        void* handle = dlopen(module, RTLD_NOW | RTLD_LOCAL);
        if (!handle) why = dlerror();
        return handle;
    }
    const std::filesystem::path dir = self.parent_path();
    why = std::string(module) + " is in none of";
    for (const std::filesystem::path& at :
         {dir, (dir / SEISENDA_PRIVATE_FROM_BIN).lexically_normal(), dir.parent_path()}) {
        const std::filesystem::path file = at / module;
        if (!std::filesystem::exists(file, ec)) {
            why += " " + at.string();
            continue;
        }
        void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) why = dlerror();
        return handle;
    }
    return nullptr;
}

}  // namespace

std::unique_ptr<Capture> open_capture_with(const char* module, const CaptureOptions& options,
                                           std::string& error) {
    error.clear();
    const std::string& name = options.video.empty() ? options.wav : options.video;
    if (name.empty()) return nullptr;
    std::string why;
    void* handle = load(module, why);
    if (!handle) {
        error = "cannot write " + name + ": the capture module cannot be loaded (" + why + ")";
        return nullptr;
    }
    auto open = reinterpret_cast<CaptureOpenFn>(dlsym(handle, kCaptureOpenSymbol));
    if (!open) {
        error = "cannot write " + name + ": " + module + " has no " + kCaptureOpenSymbol;
        return nullptr;
    }
    return std::unique_ptr<Capture>(open(options, error));
}

std::unique_ptr<Capture> Capture::open(const CaptureOptions& options, std::string& error) {
    return open_capture_with(kCaptureModule, options, error);
}

}  // namespace host
