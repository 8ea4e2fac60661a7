// What the benchmarks of the program's services run on: a machine bound to the services, with
// the program's static data loaded afresh, unbound again when the benchmark ends.
#pragma once

#include "binding/services_bind.h"
#include "pc98/machine.h"
#include "support/program_image.h"

struct BoundMachine {
    pc98::Machine m;
    BoundMachine() {
        testing_support::load_program_afresh();
        svc::bind(&m);
    }
    ~BoundMachine() { svc::bind(nullptr); }
    BoundMachine(const BoundMachine&) = delete;
    BoundMachine& operator=(const BoundMachine&) = delete;
};
