/*
 * Converts times, speeds and clock names between text and values. The parsers accept a text only
 * as a whole and return nothing otherwise; times stay in integers throughout, while speeds pass
 * through double.
 */
#include "host/base/numbers.h"

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace host {

std::optional<int64_t> parse_integer(std::string_view text) {
    // from_chars accepts a leading minus but no plus, so the plus is taken off first.
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

std::optional<int64_t> parse_seconds(std::string_view text) {
    constexpr int64_t kMaxWhole = 1'000'000'000;
    size_t dot = text.find('.');
    std::string_view whole = text.substr(0, dot);
    std::string_view frac =
        dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    if (whole.empty() && frac.empty()) return std::nullopt;
    int64_t seconds = 0;
    for (char c : whole) {
        if (c < '0' || c > '9') return std::nullopt;
        seconds = seconds * 10 + (c - '0');
        // Tested after each digit, so the value stays far from overflow however long the text is.
        if (seconds > kMaxWhole) return std::nullopt;
    }
    int64_t ns = 0;
    for (size_t i = 0; i < frac.size(); ++i) {
        char c = frac[i];
        if (c < '0' || c > '9') return std::nullopt;
        // Only nine digits count: "1.0000000010" is accepted, "1.0000000001" refused.
        if (i < 9) ns = ns * 10 + (c - '0');
        else if (c != '0') return std::nullopt;  // finer than a nanosecond
    }
    // Scales a short fraction up to nanoseconds: "0.5" leaves 5, and eight more tens make
    // 500000000.
    for (size_t i = frac.size(); i < 9; ++i) ns *= 10;
    return seconds * pc98::kNsPerSecond + ns;
}

std::optional<double> parse_speed(std::string_view text) {
    std::string s(text);
    // strtod alone would also take leading spaces, hexadecimal, "inf" and "nan"; this character
    // set keeps them out.
    if (s.empty() || s.find_first_not_of("0123456789.eE+-") != std::string::npos)
        return std::nullopt;
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size() || !(v >= pc98::kMinSpeed && v <= pc98::kMaxSpeed))
        return std::nullopt;
    return v;
}

std::optional<pc98::ClockFamily> parse_clock(std::string_view text) {
    if (text == "2.5") return pc98::ClockFamily::k2_4576MHz;
    if (text == "2.0" || text == "2") return pc98::ClockFamily::k1_9968MHz;
    return std::nullopt;
}

std::string format_seconds(int64_t ns) {
    char buf[32];
    // The fraction is padded on the left, so 500 ns reads "0.000000500" and not "0.500".
    std::snprintf(buf, sizeof buf, "%" PRId64 ".%09" PRId64, ns / pc98::kNsPerSecond,
                  ns % pc98::kNsPerSecond);
    return buf;
}

std::string format_speed(double speed) {
    char buf[40];
    // Seventeen significant digits are enough for any finite double to read back as the same
    // value.
    std::snprintf(buf, sizeof buf, "%.17g", speed);
    return buf;
}

const char* format_clock(pc98::ClockFamily clock) {
    return clock == pc98::ClockFamily::k2_4576MHz ? "2.5" : "2.0";
}

}  // namespace host
