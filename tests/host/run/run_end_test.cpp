// How each way a run ends becomes its status and its end, the same in every host, when a
// host's farewell may run, and that the services are bound only while the program runs.
#include "host/run/run_end.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

#include "host/run/run.h"

#include "binding/services_bind.h"
#include "machine/services.h"
#include "pc98/machine.h"

namespace {

// A run that nothing calls back from, to its end, and the farewell a host shows when the
// program ended by itself.
int run_to_end(pc98::Machine& m, std::function<void()> program,
               const std::function<void()>& farewell = nullptr) {
    host::Run run(m, host::RunSetup{}, std::move(program));
    while (run.advance_to(pc98::kNever)) {
    }
    if (run.end() == host::Run::End::Program && farewell) {
        host::BoundServices binding(m);
        farewell();
    }
    return run.status();
}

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

class RunEnding : public ::testing::TestWithParam<Ending> {};

TEST_P(RunEnding, GivesTheStatusRunsTheFarewellOnlyAfterItsOwnEndAndUnbinds) {
    const Ending& e = GetParam();
    pc98::Machine m;
    bool bound_while_running = false, farewell = false, bound_at_farewell = false;
    testing::internal::CaptureStderr();
    int status = run_to_end(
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

INSTANTIATE_TEST_SUITE_P(Table, RunEnding, ::testing::ValuesIn(kEndings));

TEST(RunEndingUnbinding, AnUnexpectedExceptionStillLeavesNoMachineBound) {
    pc98::Machine m;
    EXPECT_THROW(run_to_end(m, [] { throw std::logic_error("a fault of the host"); }),
                 std::logic_error);
    EXPECT_EQ(svc::bound_machine(), nullptr);
}

}  // namespace
