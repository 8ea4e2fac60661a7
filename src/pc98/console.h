// The console behind the program's standard output: escape sequences onto the text screen.
#pragma once

#include <cstdint>

namespace pc98 {

class Machine;

class Console {
public:
    void attach(Machine& m);
    void write(uint8_t byte);

private:
    Machine* m_ = nullptr;
};

}  // namespace pc98
