// seisenda: the host's entry point.
#include <cstdio>

int main() {
    std::puts("seisenda " SEISENDA_VERSION);
    return 0;
}
