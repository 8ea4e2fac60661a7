// The one run policy of both runners: how each way of ending becomes the status, when the
// farewell runs, and that the services are bound only while the program runs.
#include "host/core/run_policy.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "binding/services_bind.h"
#include "machine/services.h"
#include "pc98/machine.h"

namespace {

struct Ending {
    const char* what;
    void (*program)();
    int status;
    bool farewell;        // the program ended by itself: the last screen stays up
    const char* message;  // on stderr
};

const Ending kEndings[] = {
    {"returns", [] {}, 0, true, ""},
    {"exits with its own status", [] { svc::exit(7); }, 7, true, ""},
    {"is ended by the host", [] { throw host::RunEnd{124}; }, 124, false, ""},
    {"stops the machine", [] { throw pc98::MachineStop("int 99h: nowhere"); }, 3, false,
     "seisenda: machine stopped: int 99h: nowhere\n"},
};

class RunPolicy : public ::testing::TestWithParam<Ending> {};

TEST_P(RunPolicy, GivesTheStatusRunsTheFarewellOnlyAfterItsOwnEndAndUnbinds) {
    const Ending& e = GetParam();
    pc98::Machine m;
    bool bound_while_running = false, farewell = false, bound_at_farewell = false;
    testing::internal::CaptureStderr();
    int status = host::run_program(
        m,
        [&] {
            bound_while_running = svc::bound_machine() == &m;
            e.program();
        },
        [&] {
            farewell = true;
            bound_at_farewell = svc::bound_machine() == &m;
        });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), e.message);
    EXPECT_EQ(status, e.status);
    EXPECT_TRUE(bound_while_running);
    EXPECT_EQ(farewell, e.farewell);
    EXPECT_EQ(bound_at_farewell, e.farewell);
    EXPECT_EQ(svc::bound_machine(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, RunPolicy, ::testing::ValuesIn(kEndings));

TEST(RunPolicyUnbinding, AnUnexpectedExceptionStillLeavesNoMachineBound) {
    pc98::Machine m;
    EXPECT_THROW(host::run_program(m, [] { throw std::logic_error("a fault of the host"); }),
                 std::logic_error);
    EXPECT_EQ(svc::bound_machine(), nullptr);
}

}  // namespace
