// State files from arbitrary bytes, of either layout. A state the reader accepts writes its
// record back into a state that reads as the same; one it refuses says why, and nothing else
// comes of it. A state cannot be half read: whatever the bytes, the reader gives a whole
// state or none.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "host/states/state_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string why;
    const auto state = host::parse_state(std::span<const uint8_t>(data, size), why);
    if (!state) {
        if (why.empty()) std::abort();  // a refusal always says why
        return 0;
    }
    host::StateBuilder b;
    b.clear();
    host::add_record(b, *state);
    std::string again_why;
    const auto again = host::parse_state(b.finish(), again_why);
    if (!again || again->t_ns != state->t_ns || again->pilot != state->pilot ||
        again->kept != state->kept || again->recording != state->recording)
        std::abort();
    return 0;
}
