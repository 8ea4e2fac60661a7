/*
 * Holds one table of the core's options and hands it to the frontend in whichever of three forms
 * the frontend accepts. The newest form passes the tables as they stand. The two older ones are
 * derived from the same definitions, so an option added to the table reaches every form. Each
 * table ends with an all-null row, which is copied through the conversion and ends the derived
 * lists too.
 */
#include "host/libretro/core_options.h"

#include <string>
#include <vector>

namespace host {

namespace {

// Not const because the v2 options struct takes plain pointers. The first string of a row is the
// key that a definition's category field must repeat.
retro_core_option_v2_category kCategories[] = {
    {"machine", "Machine",
     "The stand-in PC-9801: its clock and who plays. A change restarts the machine."},
    {"video", "Video", "The monitor's picture: its phosphor and the rate frames are given at."},
    {nullptr, nullptr, nullptr},
};

// The first value is the default.
retro_core_option_v2_definition kDefinitions[] = {
    {kClockKey,
     "Clock family (restarts the machine)",
     "Clock family",
     "The CPU clock family the machine's timer counts at: 2.5 MHz (the 8 MHz models) or "
     "2.0 MHz (the 5 and 10 MHz models). The game's speed follows it.",
     nullptr,
     "machine",
     {{"2.5 MHz", nullptr}, {"2.0 MHz", nullptr}, {nullptr, nullptr}},
     "2.5 MHz"},
    {kPilotKey,
     "Pilot (restarts the machine)",
     "Pilot",
     "The game plays itself: a pilot reads the screen and moves the paddle, as headless "
     "--pilot does.",
     nullptr,
     "machine",
     {{"off", nullptr}, {"on", nullptr}, {nullptr, nullptr}},
     "off"},
    {kAfterglowKey,
     "Afterglow of the monitor's phosphor",
     "Afterglow",
     "What was lit fades over a few frames, as on the monitor's phosphor, instead of going "
     "dark at once.",
     nullptr,
     "video",
     {{"on", nullptr}, {"off", nullptr}, {nullptr, nullptr}},
     "on"},
    {kPacingKey,
     "Frame rate",
     "Frame rate",
     "56.42 Hz: the monitor's own, each of the machine's frames shown once (exact; a 60 Hz "
     "display needs a larger timing skew). 60 Hz: a 60 Hz display's, the machine in its own "
     "time: about one frame in 17 (179 in 3000) is shown twice, and the sound is the "
     "machine's stream as it is, each frame's samples in the frame that shows it.",
     nullptr,
     "video",
     {{kPacingMonitor, "56.42 Hz (the monitor's)"},
      {kPacingSixty, "60 Hz (a 60 Hz display's)"},
      {nullptr, nullptr}},
     kPacingMonitor},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {{nullptr, nullptr}}, nullptr},
};

}  // namespace

OptionsForm set_core_options(retro_environment_t cb) {
    unsigned version = 0;
    // A frontend that does not know the query counts as version 0, the oldest form.
    if (!cb(RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION, &version)) version = 0;
    if (version >= 2) {
        retro_core_options_v2 options{kCategories, kDefinitions};
        // A false answer here means the options were taken but categories are not shown, so no
        // older form is tried.
        return cb(RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2, &options) ? OptionsForm::Categories
                                                                   : OptionsForm::Sublabels;
    }
    // The same options in the older forms, made once from the table (the frontend keeps the
    // pointers).
    static std::vector<retro_core_option_definition> v1;
    static std::vector<std::string> texts;
    static std::vector<retro_variable> variables;
    // Later calls reuse the lists, so pointers given out earlier stay valid.
    if (v1.empty()) {
        texts.reserve(std::size(kDefinitions));
        for (const retro_core_option_v2_definition& d : kDefinitions) {
            retro_core_option_definition o{};
            o.key = d.key;
            o.desc = d.desc;
            o.info = d.info;
            o.default_value = d.default_value;
            // The oldest form packs description and values into one string, for example "Pilot
            // (restarts the machine); off|on". It has no default field: the first value serves as
            // the default, so the table must list it first.
            std::string text = d.desc ? std::string(d.desc) + "; " : std::string();
            for (size_t i = 0; i < RETRO_NUM_CORE_OPTION_VALUES_MAX && d.values[i].value; ++i) {
                o.values[i] = d.values[i];
                text += std::string(i ? "|" : "") + d.values[i].value;
            }
            v1.push_back(o);
            texts.push_back(std::move(text));
        }
        // Runs only once texts is complete, since growing or moving its strings could invalidate
        // the c_str pointers. The terminator's null key gets a null value.
        for (size_t i = 0; i < v1.size(); ++i)
            variables.push_back({v1[i].key, v1[i].key ? texts[i].c_str() : nullptr});
    }
    // A refused version 1 call falls through to the plain variables.
    if (version == 1 && cb(RETRO_ENVIRONMENT_SET_CORE_OPTIONS, v1.data()))
        return OptionsForm::Sublabels;
    cb(RETRO_ENVIRONMENT_SET_VARIABLES, variables.data());
    return OptionsForm::Variables;
}

}  // namespace host
