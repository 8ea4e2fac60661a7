// Civil time with no time zone, as the machine's clock keeps it: days since 1970-01-01 in the
// proleptic Gregorian calendar, and DOS's packed date and time of a file. Pure functions.
#pragma once

#include <cstdint>

namespace pc98 {

constexpr int64_t kSecondsPerDay = 86'400;

// a / b rounded towards minus infinity (b > 0): the day of an instant before 1970 too.
constexpr int64_t floor_div(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

struct CivilDate {
    int64_t year;
    unsigned month;  // 1..12
    unsigned day;    // 1..31
    friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

// Days since 1970-01-01 of a date, and back (any year, proleptic Gregorian).
int64_t days_from_civil(int64_t year, unsigned month, unsigned day);
CivilDate civil_from_days(int64_t days);

bool is_leap_year(int64_t year);
unsigned days_in_month(int64_t year, unsigned month);
// 0 Sunday .. 6 Saturday, as DOS reports it in AL.
unsigned weekday_of_days(int64_t days);

// A file's modification time (seconds since 1970) in DOS's packed form: time = hours << 11 |
// minutes << 5 | seconds / 2, date = (year - 1980) << 9 | month << 5 | day. Clamped to the
// years the form can hold, 1980 to 2107.
struct DosStamp {
    uint16_t time;
    uint16_t date;
    friend bool operator==(const DosStamp&, const DosStamp&) = default;
};
DosStamp dos_stamp(int64_t seconds);

}  // namespace pc98
