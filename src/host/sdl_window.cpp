// Placeholder until the window lands.
#include <cstdio>

#include "host/window.h"

namespace host {

int run_window(const Options&, const std::function<void()>&) {
    std::fprintf(stderr, "seisenda: the window is not built yet; use --headless\n");
    return 1;
}

}  // namespace host
