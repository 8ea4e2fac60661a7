// A state file's bytes read and changed by tests: its moment, and a field changed behind a
// checksum made right again, so that what a reader refuses is the field and not the sum.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/states/state_file.h"
#include "host/states/state_sections.h"

namespace test_support {

// The moment of a state's bytes (-1 when they are not a state).
inline int64_t state_moment(const std::string& bytes) {
    std::string why;
    const auto s = host::parse_state(bytes, why);
    return s ? s->t_ns : -1;
}

// The checksum of a state's bytes made right for what they hold now.
inline void reseal(std::string& bytes) {
    uint64_t length;
    std::memcpy(&length, bytes.data() + host::kStateMagic.size() + 8, sizeof length);
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const uint32_t crc = host::crc32_of(std::span<const uint8_t>(p, size_t(length) - 8));
    std::memcpy(bytes.data() + length - 8, &crc, sizeof crc);
}

// The behaviour a state says its build had.
inline void set_behaviour(std::string& bytes, uint32_t behaviour) {
    std::memcpy(bytes.data() + host::kStateMagic.size(), &behaviour, sizeof behaviour);
    reseal(bytes);
}

// The state as its record alone, which any process replays (as one of another process whose
// program cannot be taken at once), its moment changed where `t_ns` is given.
inline std::string record_only(const std::string& bytes,
                               std::optional<int64_t> t_ns = std::nullopt) {
    std::string why;
    std::optional<host::StateFile> s = host::parse_state(bytes, why);
    if (!s) return {};
    if (t_ns) s->t_ns = *t_ns;
    host::StateBuilder b;
    b.clear();
    host::add_record(b, *s);
    const auto whole = b.finish();
    return std::string(whole.begin(), whole.end());
}

// The state as a libretro core writes it when the run's recording is past the state's room:
// the core's own fields ahead of the run's sections, and no record; then zeros to `room`
// bytes, as a frontend's buffer of a fixed size holds it.
inline std::string core_state_without_record(const std::string& bytes, size_t room = 0) {
    std::string why;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const std::optional<host::StateView> view =
        host::StateView::read(std::span<const uint8_t>(p, bytes.size()), why);
    if (!view) return {};
    host::StateBuilder b;
    b.clear();
    b.add("core", 2, std::vector<uint8_t>(16, 0));
    for (const host::StateSection& s : view->sections())
        if (s.name != "record") b.add(s.name, s.version, s.bytes);
    const auto whole = b.finish();
    std::string out(whole.begin(), whole.end());
    if (out.size() < room) out.resize(room, '\0');
    return out;
}

}  // namespace test_support
