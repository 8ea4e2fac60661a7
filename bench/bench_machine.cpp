// The cost, in host time, of the machine's core paths: one software interrupt dispatched to
// a native routine, a port access, and a pixel plotted and read through the whole graphics
// call gate (parameter stores, int86x, the ROM routine), and a save state saved and loaded.
#include <benchmark/benchmark.h>

#include "bound_machine.h"

#include "gfx/lio.h"
#include "gfx/lio_gate.h"
#include "machine/services.h"
#include "pc98/machine_state.h"

namespace {

using Bound = BoundMachine;

void BM_InterruptToNativeRoutine(benchmark::State& state) {
    Bound b;
    b.m.set_vector(
        0x60, b.m.add_system_native("nop", pc98::CostClass::Bios, [](pc98::Regs& r) { r.ax = 1; }));
    svc::REGS in{}, out{};
    for (auto _ : state) {
        svc::int86(0x60, &in, &out);
        benchmark::DoNotOptimize(out.x.ax);
    }
}
BENCHMARK(BM_InterruptToNativeRoutine);

void BM_PortRead(benchmark::State& state) {
    Bound b;
    for (auto _ : state) benchmark::DoNotOptimize(svc::inportb(0x02));
}
BENCHMARK(BM_PortRead);

void BM_PlotThroughCallGate(benchmark::State& state) {
    Bound b;
    prog::lio_init();
    int16_t x = 0;
    for (auto _ : state) {
        prog::lio_set_word(0, x);
        prog::lio_set_word(2, 100);
        prog::lio_set_byte(4, 7);
        prog::lio_call(prog::LIO_PSET);
        x = int16_t((x + 1) % 640);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlotThroughCallGate);

void BM_ReadThroughCallGate(benchmark::State& state) {
    Bound b;
    prog::lio_init();
    int16_t x = 0;
    for (auto _ : state) {
        prog::lio_set_word(0, x);
        prog::lio_set_word(2, 100);
        benchmark::DoNotOptimize(prog::lio_call(prog::LIO_POINT));
        x = int16_t((x + 1) % 640);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadThroughCallGate);

// A save state of a machine at play: the timer counting and text on the screen. The state is
// kept in one buffer across iterations, as a host that saves every frame keeps it.
void BM_SaveState(benchmark::State& state) {
    Bound b;
    svc::printf("\x1b[2J score 1234");
    pc98::MachineState s;
    for (auto _ : state) {
        b.m.save_state(s);
        benchmark::DoNotOptimize(s.bytes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pc98::kStateBytes));
}
BENCHMARK(BM_SaveState);

void BM_LoadState(benchmark::State& state) {
    Bound b;
    svc::printf("\x1b[2J score 1234");
    pc98::MachineState s;
    b.m.save_state(s);
    for (auto _ : state) {
        b.m.load_state(s);
        benchmark::DoNotOptimize(b.m.memory().raw());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pc98::kStateBytes));
}
BENCHMARK(BM_LoadState);

}  // namespace

BENCHMARK_MAIN();
