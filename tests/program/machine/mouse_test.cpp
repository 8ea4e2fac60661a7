/*
 * Checks the program's mouse calls by placing a recording handler on int 33h in front of the
 * emulated driver. Each ms_ call goes through the vector to that handler, which stores the
 * incoming registers and then lets the driver answer. Tests can therefore compare both the
 * returned value and the exact calls made, including that refused arguments lead to no call at
 * all. The list of seen calls is shared by the whole test and is emptied by each look at it.
 */
#include "machine/mouse.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "support/machine_fixture.h"

namespace {

class MouseTest : public testing_support::MachineFixture {
protected:
    // The driver calls made since the last look, with the registers the driver got.
    std::vector<pc98::Regs> driver_calls() {
        // Copied before clearing, so that the next look holds just the calls made after this one.
        std::vector<pc98::Regs> out = seen;
        seen.clear();
        return out;
    }
    void SetUp() override {
        MachineFixture::SetUp();
        // Watch the registers the driver gets by standing in front of it.
        hook = m->add_system_native("watch", pc98::CostClass::None, [this](pc98::Regs& r) {
            // The copy must come before int33, which puts its answers into the same registers.
            seen.push_back(r);
            m->mouse().int33(r);
        });
        m->set_vector(0x33, hook);
    }
    std::vector<pc98::Regs> seen;
    // Address of the recording handler, as installed in vector 33h.
    pc98::FarAddr hook;
};

TEST_F(MouseTest, InitTellsWhetherADriverAnswers) {
    EXPECT_EQ(prog::ms_init(), 1);
    auto calls = driver_calls();
    ASSERT_EQ(calls.size(), 1u);
    // Function 0 resets the driver and reports in AX whether it is there, so an AX still 0
    // afterwards means no driver.
    EXPECT_EQ(calls[0].ax, 0);
    // No driver: the vector leads to a bare IRET and AX comes back as it went.
    m->set_vector(0x33, m->vector(0xFF));
    EXPECT_EQ(prog::ms_init(), -1);
}

struct ArgCase {
    const char* what;
    std::function<int16_t()> op;
    int16_t result;
    // Empty when the arguments are refused, since the driver must not be reached then.
    std::vector<std::array<uint16_t, 4>> calls;  // AX, BX, CX, DX of each driver call
    // Runs parallel to calls, one flag per expected call. Where it is false, the BX in the table
    // is a filler and is not compared.
    std::vector<bool> check_bx;                  // whether BX is named for that call
};

TEST_F(MouseTest, ArgumentsAreTestedBeforeAnyDriverCall) {
    using A = std::array<uint16_t, 4>;
    // A range takes two driver calls, 16 for x and 17 for y. The program refuses a negative x1 or
    // y1, an x2 above 639 and a y2 above 399, but nothing else: 100 to 50 passes unsorted, and a
    // y2 of -3 reaches the driver as FFFDh.
    const std::vector<ArgCase> cases = {
        {"locate 639,399",
         [] { return prog::ms_locate(639, 399); },
         1,
         {A{4, 0, 639, 399}},
         {false}},
        {"locate 0,0", [] { return prog::ms_locate(0, 0); }, 1, {A{4, 0, 0, 0}}, {false}},
        {"locate 640,0", [] { return prog::ms_locate(640, 0); }, -1, {}, {}},
        {"locate 0,400", [] { return prog::ms_locate(0, 400); }, -1, {}, {}},
        {"locate -1,0", [] { return prog::ms_locate(-1, 0); }, -1, {}, {}},
        {"cursor 1", [] { return prog::ms_cursor(1); }, 1, {A{1, 0, 0, 0}}, {false}},
        {"cursor 0", [] { return prog::ms_cursor(0); }, 1, {A{2, 0, 0, 0}}, {false}},
        {"cursor 2", [] { return prog::ms_cursor(2); }, -1, {}, {}},
        {"cursor -1", [] { return prog::ms_cursor(-1); }, -1, {}, {}},
        {"ratio 0,8", [] { return prog::ms_ratio(0, 8); }, -1, {}, {}},
        {"ratio 8,0", [] { return prog::ms_ratio(8, 0); }, -1, {}, {}},
        {"ratio max",
         [] { return prog::ms_ratio(32767, 32767); },
         1,
         {A{15, 0, 32767, 32767}},
         {false}},
        {"ratio 1,1", [] { return prog::ms_ratio(1, 1); }, 1, {A{15, 0, 1, 1}}, {false}},
        {"range full",
         [] { return prog::ms_range(0, 0, 639, 399); },
         1,
         {A{16, 0, 0, 639}, A{17, 0, 0, 399}},
         {false, false}},
        {"range y1 -1", [] { return prog::ms_range(0, -1, 639, 399); }, -1, {}, {}},
        {"range x1 -1", [] { return prog::ms_range(-1, 0, 639, 399); }, -1, {}, {}},
        {"range x2 640", [] { return prog::ms_range(0, 0, 640, 399); }, -1, {}, {}},
        {"range y2 400", [] { return prog::ms_range(0, 0, 639, 400); }, -1, {}, {}},
        {"range swapped",
         [] { return prog::ms_range(100, 0, 50, 399); },
         1,
         {A{16, 0, 100, 50}, A{17, 0, 0, 399}},
         {false, false}},
        {"range past",
         [] { return prog::ms_range(700, 500, 10, -3); },
         1,
         {A{16, 0, 700, 10}, A{17, 0, 500, uint16_t(-3)}},
         {false, false}},
        {"select 0", [] { return prog::ms_select(0); }, 1, {A{18, 0, 0, 0}}, {true}},
        {"select 1", [] { return prog::ms_select(1); }, 1, {A{18, 1, 0, 0}}, {true}},
        {"select 2", [] { return prog::ms_select(2); }, 1, {A{18, 2, 0, 0}}, {true}},
        {"select 3", [] { return prog::ms_select(3); }, -1, {}, {}},
        {"select -1", [] { return prog::ms_select(-1); }, -1, {}, {}},
        {"read 0", [] { return prog::ms_read(0); }, -1, {}, {}},
        {"read 5", [] { return prog::ms_read(5); }, -1, {}, {}},
    };
    for (const auto& c : cases) {
        // Drops whatever earlier cases left in the list.
        driver_calls();
        EXPECT_EQ(c.op(), c.result) << c.what;
        auto calls = driver_calls();
        // Has to be fatal, because the loop below indexes the expected calls by the count of real
        // ones.
        ASSERT_EQ(calls.size(), c.calls.size()) << c.what;
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].ax, c.calls[i][0]) << c.what;
            if (c.check_bx[i]) {
                EXPECT_EQ(calls[i].bx, c.calls[i][1]) << c.what;
            }
            // Functions 1, 2 and 18 take nothing in CX and DX, so whatever those registers hold is
            // accepted.
            if (calls[i].ax != 1 && calls[i].ax != 2 && calls[i].ax != 18) {
                EXPECT_EQ(calls[i].cx, c.calls[i][2]) << c.what;
                EXPECT_EQ(calls[i].dx, c.calls[i][3]) << c.what;
            }
        }
    }
}

TEST_F(MouseTest, ReadAsksTheDriverAfreshForEachReading) {
    m->mouse().move_to(123, 321);
    EXPECT_EQ(prog::ms_read(1), 123);
    m->mouse().move_to(130, 300);
    EXPECT_EQ(prog::ms_read(2), 300);
    EXPECT_EQ(prog::ms_read(3), 0);
    EXPECT_EQ(prog::ms_read(4), 0);
    // The first argument picks the button: false is the one ms_read(3) reports, true the one
    // ms_read(4) reports. The second says whether it is down.
    m->mouse().set_button(false, true);
    EXPECT_EQ(prog::ms_read(3), 1);
    EXPECT_EQ(prog::ms_read(4), 0);
    m->mouse().set_button(true, true);
    m->mouse().set_button(false, false);
    EXPECT_EQ(prog::ms_read(3), 0);
    EXPECT_EQ(prog::ms_read(4), 1);
    auto calls = driver_calls();
    // Eight readings make eight calls of function 3; no position or button state is kept between
    // them.
    ASSERT_EQ(calls.size(), 8u);
    for (const auto& r : calls) EXPECT_EQ(r.ax, 3);
}

TEST_F(MouseTest, CursorAndLocateReachTheDriversState) {
    prog::ms_cursor(1);
    EXPECT_TRUE(m->mouse().cursor_shown());
    prog::ms_cursor(0);
    EXPECT_FALSE(m->mouse().cursor_shown());
    prog::ms_range(10, 20, 30, 40);
    // The program accepts 0,399 because it lies on the screen; the driver then moves it into the
    // range 10 to 30 by 20 to 40, giving 10,40.
    prog::ms_locate(0, 399);
    EXPECT_EQ(prog::ms_read(1), 10);
    EXPECT_EQ(prog::ms_read(2), 40);
    // The trace records each call as an int 33h with its function number.
    int traced = 0;
    for (auto [n, ax] : interrupts())
        if (n == 0x33) ++traced;
    // Two cursor calls, two for the range, one locate and two reads.
    EXPECT_EQ(traced, 7);
}

}  // namespace
