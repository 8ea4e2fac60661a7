// The numbers of the command line and of scripts, read exactly: times in decimal seconds
// become whole nanoseconds without passing through floating point, so that a recording's
// times come back to the nanosecond.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pc98/machine.h"

namespace host {

constexpr int64_t kMaxEpoch = 2147483647;  // the program's time() is 32 bits wide

// A whole number, optionally signed; nothing for anything else (or out of 64-bit range).
std::optional<int64_t> parse_integer(std::string_view text);
// Non-negative decimal seconds ("12", "0.5", "3.000000001") as nanoseconds; digits past
// the ninth after the point must be zeros. Nothing for anything else, or past 10^9 seconds.
std::optional<int64_t> parse_seconds(std::string_view text);
// A speed factor: a decimal number from pc98::kMinSpeed to pc98::kMaxSpeed.
std::optional<double> parse_speed(std::string_view text);
constexpr const char* kSpeedRange = "a factor from 0.01 to 1000";
constexpr const char* kSecondsRange = "0 to 1000000000, to the nanosecond";
// "2.5" (the 2.4576 MHz family) or "2.0" / "2" (1.9968 MHz).
std::optional<pc98::ClockFamily> parse_clock(std::string_view text);

// Nanoseconds as decimal seconds with all nine digits: "12.500000000".
std::string format_seconds(int64_t ns);
// How a script writes a speed or clock so that it reads back the same.
std::string format_speed(double speed);
const char* format_clock(pc98::ClockFamily clock);

}  // namespace host
