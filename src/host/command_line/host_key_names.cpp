#include "host/command_line/host_key_names.h"

#include <SDL_keyboard.h>
#include <dlfcn.h>

namespace host {

namespace {

// SDL2's library by its soname, the same for every SDL2 release. It is loaded here, not
// linked: the headless program links no SDL (its start-up would be mostly SDL's libraries)
// and needs it only to read a settings file's [keys]; in the window program, which links
// it, dlopen hands back the library already there.
constexpr const char* kSdlLibrary = "libSDL2-2.0.so.0";

using NameLookup = decltype(&SDL_GetScancodeFromName);

NameLookup name_lookup() {
    static const NameLookup lookup = []() -> NameLookup {
        void* sdl = dlopen(kSdlLibrary, RTLD_LAZY | RTLD_LOCAL);  // kept for the process
        return sdl ? reinterpret_cast<NameLookup>(dlsym(sdl, "SDL_GetScancodeFromName")) : nullptr;
    }();
    return lookup;
}

}  // namespace

std::optional<uint16_t> host_key_named(const std::string& name) {
    // SDL looks the name up in its own table; no subsystem needs to be running. Its scancodes
    // are the USB HID usages (sdl_keymap.cpp checks that).
    const NameLookup lookup = name_lookup();
    if (!lookup) return std::nullopt;
    const int sc = int(lookup(name.c_str()));
    if (sc == SDL_SCANCODE_UNKNOWN || sc < 0 || sc >= 256) return std::nullopt;
    return uint16_t(sc);
}

}  // namespace host
