/*
 * Formats machine events as lines of JSON text and parses the list that picks their kinds. The put
 * helpers take the position to write at and return the one just past their last byte, so that
 * calls nest and chain. They do not check for room, so the caller's buffer must hold kMaxTraceLine
 * bytes. No state is kept between calls.
 */
#include "host/base/trace_lines.h"

#include <cstring>
#include <type_traits>

namespace host {

namespace {

// Appends the text of a string literal (without its terminator).
template <size_t N>
char* put(char* p, const char (&text)[N]) {
    std::memcpy(p, text, N - 1);
    return p + N - 1;
}

char* put_unsigned(char* p, uint64_t v) {
    // Twenty digits hold the largest 64-bit value, 18446744073709551615.
    char digits[20];
    int n = 0;
    // The digits come out lowest first and are copied back reversed; testing at the end lets 0
    // still give one digit.
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    while (n) *p++ = digits[--n];
    return p;
}

char* put_signed(char* p, int64_t v) {
    if (v < 0) {
        *p++ = '-';
        // Negating as unsigned also works for the lowest int64_t, whose positive counterpart does
        // not fit the signed type.
        return put_unsigned(p, uint64_t(0) - uint64_t(v));
    }
    return put_unsigned(p, uint64_t(v));
}

// The line's start, the same for every kind: the time (never negative: virtual time counts
// from power-on) and the event's name.
template <size_t N>
char* put_head(char* p, int64_t t_ns, const char (&ev)[N]) {
    p = put(p, "{\"t\":");
    p = put_unsigned(p, uint64_t(t_ns / pc98::kNsPerSecond));
    *p++ = '.';
    uint64_t ns = uint64_t(t_ns % pc98::kNsPerSecond);
    // Filled from the right over all nine places, so leading zeros stay: 5000000 ns is written as
    // 005000000.
    for (int i = 8; i >= 0; --i) {
        p[i] = char('0' + ns % 10);
        ns /= 10;
    }
    p += 9;
    p = put(p, ",\"ev\":\"");
    p = put(p, ev);
    *p++ = '"';
    return p;
}

// The fields after the line's head, each its `,"name":` and then its number.
char* put_fields(char* p) { return p; }
// Writes one pair, then calls itself with the rest until the overload without fields ends it.
template <size_t N, typename V, typename... Rest>
char* put_fields(char* p, const char (&name)[N], V v, const Rest&... rest) {
    p = put(p, name);
    if constexpr (std::is_signed_v<V>) p = put_signed(p, v);
    else p = put_unsigned(p, v);
    return put_fields(p, rest...);
}

}  // namespace

std::optional<TraceEventSet> parse_trace_events(std::string_view list) {
    static constexpr struct {
        std::string_view name;
        pc98::TraceKind kind;
    } kNames[] = {{"out", pc98::TraceKind::Out},
                  {"int", pc98::TraceKind::Int},
                  {"vector", pc98::TraceKind::Vector},
                  {"irq", pc98::TraceKind::Irq},
                  {"exit", pc98::TraceKind::Exit}};
    TraceEventSet set = 0;
    for (;;) {
        const size_t comma = list.find(',');
        const std::string_view name = list.substr(0, comma);
        bool known = false;
        for (const auto& k : kNames)
            if (k.name == name) {
                set = TraceEventSet(set | trace_event_bit(k.kind));
                known = true;
            }
        // An empty name matches nothing, so "", "out," and "out,,irq" are all refused, while a
        // repeated name just sets its bit again.
        if (!known) return std::nullopt;
        if (comma == std::string_view::npos) return set;
        list.remove_prefix(comma + 1);
    }
}

size_t format_trace_line(const pc98::TraceEvent& e, char* out) {
    char* p = out;
    switch (e.kind) {
        case pc98::TraceKind::Out:
            p = put_fields(put_head(p, e.t_ns, "out"), ",\"port\":", e.port,
                           ",\"value\":", e.value);
            break;
        case pc98::TraceKind::Int:
            p = put_fields(put_head(p, e.t_ns, "int"), ",\"n\":", e.n, ",\"ax\":", e.ax);
            break;
        case pc98::TraceKind::Vector:
            p = put_fields(put_head(p, e.t_ns, "vector"), ",\"n\":", e.n, ",\"seg\":", e.seg,
                           ",\"off\":", e.off);
            break;
        case pc98::TraceKind::Irq:
            p = put_fields(put_head(p, e.t_ns, "irq"), ",\"n\":", e.n);
            break;
        case pc98::TraceKind::Exit:
            p = put_fields(put_head(p, e.t_ns, "exit"), ",\"status\":", e.status);
            break;
    }
    p = put(p, "}\n");
    // No terminating zero is written, so the caller must go by this length.
    return size_t(p - out);
}

}  // namespace host
