// Plain fields into and out of a growing byte buffer, for the small states (the afterglow's,
// the frame loop's) that grow with what they hold, unlike the machine's fixed-size state
// (machine_state.h). A read that would pass the end says so and takes nothing.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <vector>

namespace pc98::fields {

template <typename T>
requires std::is_trivially_copyable_v<T>
void put(std::vector<uint8_t>& out, T v) {
    const size_t at = out.size();
    out.resize(at + sizeof v);
    std::memcpy(out.data() + at, &v, sizeof v);
}

template <typename T>
requires std::is_trivially_copyable_v<T>
bool get(std::span<const uint8_t>& in, T& v) {
    if (in.size() < sizeof v) return false;
    std::memcpy(&v, in.data(), sizeof v);
    in = in.subspan(sizeof v);
    return true;
}

}  // namespace pc98::fields
