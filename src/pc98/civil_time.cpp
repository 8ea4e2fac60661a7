/*
 * Converts between day counts, dates, weekdays and DOS stamps with integer arithmetic alone.
 * dos_stamp() splits the seconds into a day and a time of day, then has civil_from_days() turn the
 * day into a date.
 */
#include "pc98/civil_time.h"

namespace pc98 {

// The era arithmetic: 400-year eras of 146097 days, years counted from March so that the
// leap day ends the year; 719468 is the days from 0000-03-01 to 1970-01-01.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    // January and February belong to the year that began the March before.
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    // With March as month 0, (153 * month + 2) / 5 is the days before it: 0 for March, 31 for
    // April, 61 for May.
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

CivilDate civil_from_days(int64_t z) {
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    // Leap days are taken out before dividing by 365. The era's last day, 146096, becomes 145999
    // and gives year 399; undivided by this step it would give 400.
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    unsigned d = unsigned(doy - (153 * mp + 2) / 5 + 1);
    unsigned m = unsigned(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (m <= 2), m, d};
}

bool is_leap_year(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(int64_t y, unsigned m) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be 1..12, as it indexes the table unchecked.
    return m == 2 && is_leap_year(y) ? 29 : kDays[m - 1];
}

unsigned weekday_of_days(int64_t days) {
    int64_t from_sunday = days + 4;  // 1970-01-01 was a Thursday
    // Rounding down keeps days before 1970 in range: day -5 gives -1, then 6, a Saturday.
    return unsigned(from_sunday - floor_div(from_sunday, 7) * 7);
}

DosStamp dos_stamp(int64_t seconds) {
    int64_t days = floor_div(seconds, kSecondsPerDay);
    int64_t tod = seconds - days * kSecondsPerDay;
    CivilDate c = civil_from_days(days);
    if (c.year < 1980) return {0, uint16_t((1 << 5) | 1)};
    if (c.year > 2107)
        return {uint16_t(23 << 11 | 59 << 5 | 29), uint16_t(127 << 9 | 12 << 5 | 31)};
    // Seconds are stored in twos, so an odd one is rounded down: 31 is kept as 15 and reads back
    // as 30.
    return {uint16_t((tod / 3600) << 11 | ((tod / 60) % 60) << 5 | (tod % 60) / 2),
            uint16_t((c.year - 1980) << 9 | c.month << 5 | c.day)};
}

}  // namespace pc98
