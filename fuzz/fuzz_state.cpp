// State files from arbitrary bytes. A state the reader accepts writes back to text that reads
// as the same state; one it refuses says why, and nothing else comes of it. A state cannot be
// half read: whatever the bytes, the reader gives a whole state or none.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/states/state_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string why;
    const auto state = host::parse_state(text, why);
    if (!state) {
        if (why.empty()) std::abort();  // a refusal always says why
        return 0;
    }
    std::string again_why;
    const auto again = host::parse_state(host::format_state(*state), again_why);
    if (!again || again->t_ns != state->t_ns || again->pilot != state->pilot ||
        again->kept != state->kept || again->token != state->token ||
        again->recording != state->recording)
        std::abort();
    return 0;
}
