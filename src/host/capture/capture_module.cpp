// Capture::open in a build with capture: the file writers are in the capture module, loaded
// the first time a run names a file to capture to and never unloaded (a later dlopen of it
// hands back the same module).
#include <dlfcn.h>

#include "host/capture/capture.h"

namespace host {

std::unique_ptr<Capture> open_capture_with(const char* module, const CaptureOptions& options,
                                           std::string& error) {
    error.clear();
    const std::string& name = options.video.empty() ? options.wav : options.video;
    if (name.empty()) return nullptr;
    void* handle = dlopen(module, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        error = "cannot write " + name + ": the capture module cannot be loaded (" +
                std::string(dlerror()) + ")";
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
