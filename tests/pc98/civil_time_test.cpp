// Civil time of the machine's clock: days since 1970 both ways, the weekday, month lengths and
// DOS's packed file stamps, as tables of dates a calendar fault would get wrong.
#include "pc98/civil_time.h"

#include <gtest/gtest.h>

namespace {

using pc98::CivilDate;

struct DayCase {
    CivilDate date;
    int64_t days;      // since 1970-01-01
    unsigned weekday;  // 0 Sunday
};

class CivilDays : public ::testing::TestWithParam<DayCase> {};

TEST_P(CivilDays, CountBothWaysAndGiveTheWeekday) {
    const DayCase& c = GetParam();
    EXPECT_EQ(pc98::days_from_civil(c.date.year, c.date.month, c.date.day), c.days);
    EXPECT_EQ(pc98::civil_from_days(c.days), c.date);
    EXPECT_EQ(pc98::weekday_of_days(c.days), c.weekday);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CivilDays,
    ::testing::Values(DayCase{{1970, 1, 1}, 0, 4},          // the epoch, a Thursday
                      DayCase{{1969, 12, 31}, -1, 3},       // the day before: floor, not truncation
                      DayCase{{1980, 1, 1}, 3652, 2},       // DOS's first day
                      DayCase{{2000, 2, 29}, 11016, 2},     // a leap day of a 400-year
                      DayCase{{2000, 3, 1}, 11017, 3},      // the day after it
                      DayCase{{1900, 3, 1}, -25508, 4},     // 1900 has no 29 February
                      DayCase{{2100, 2, 28}, 47540, 0},     // nor has 2100
                      DayCase{{2038, 1, 19}, 24855, 2},     // past 32-bit seconds' last day
                      DayCase{{2107, 12, 31}, 50402, 6},    // DOS's last day
                      DayCase{{1600, 1, 1}, -135140, 6}));  // an era before the epoch's

struct MonthCase {
    int64_t year;
    unsigned month, days;
};

class MonthLength : public ::testing::TestWithParam<MonthCase> {};

TEST_P(MonthLength, FollowsTheGregorianLeapRule) {
    const MonthCase& c = GetParam();
    EXPECT_EQ(pc98::days_in_month(c.year, c.month), c.days);
}

INSTANTIATE_TEST_SUITE_P(Table, MonthLength,
                         ::testing::Values(MonthCase{2023, 2, 28}, MonthCase{2024, 2, 29},
                                           MonthCase{1900, 2, 28}, MonthCase{2000, 2, 29},
                                           MonthCase{2024, 1, 31}, MonthCase{2024, 4, 30},
                                           MonthCase{2024, 12, 31}));

struct StampCase {
    const char* what;
    int64_t seconds;
    uint16_t time, date;
};

class DosStamp : public ::testing::TestWithParam<StampCase> {};

TEST_P(DosStamp, PacksTheTimeInTwoSecondStepsAndClampsToTheYearsItHolds) {
    const StampCase& c = GetParam();
    EXPECT_EQ(pc98::dos_stamp(c.seconds), (pc98::DosStamp{c.time, c.date})) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, DosStamp,
    ::testing::Values(StampCase{"the first instant DOS holds", 315'532'800, 0x0000, 0x0021},
                      StampCase{"a second before it: clamped up", 315'532'799, 0x0000, 0x0021},
                      StampCase{"before 1970: clamped up", -1, 0x0000, 0x0021},
                      StampCase{"odd seconds are halved down", 951'831'931, 0x6DAF, 0x285D},
                      StampCase{"the last instant DOS holds", 4'354'819'199, 0xBF7D, 0xFF9F},
                      StampCase{"after 2107: clamped down", 4'354'819'200, 0xBF7D, 0xFF9F}));

}  // namespace
