// The trace's JSON lines, one a machine event, and the choice of the kinds a run writes.
//
//   {"t":12.345678900,"ev":"out","port":119,"value":54}
//   {"t":...,"ev":"int","n":24,"ax":1031}      {"t":...,"ev":"irq","n":0}
//   {"t":...,"ev":"vector","n":8,"seg":2048,"off":256}      {"t":...,"ev":"exit","status":0}
//
// t is the virtual time in seconds with nine decimals (whole nanoseconds).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "pc98/machine.h"

namespace host {

// A set of trace kinds: one bit a pc98::TraceKind.
using TraceEventSet = uint8_t;
constexpr TraceEventSet trace_event_bit(pc98::TraceKind k) {
    return TraceEventSet(1u << unsigned(k));
}
// Every kind, Out to Exit, the last.
constexpr TraceEventSet kAllTraceEvents =
    TraceEventSet(trace_event_bit(pc98::TraceKind::Exit) * 2 - 1);

// The kinds a comma-separated list of names (out, int, vector, irq, exit) picks; nothing for
// an empty list or an unknown name.
std::optional<TraceEventSet> parse_trace_events(std::string_view list);

// The longest line format_trace_line writes (every number at its widest), with its line end.
constexpr size_t kMaxTraceLine = 128;

// Writes the event's line, with its line end, to `out` (room for kMaxTraceLine bytes);
// returns its length.
size_t format_trace_line(const pc98::TraceEvent& e, char* out);

}  // namespace host
