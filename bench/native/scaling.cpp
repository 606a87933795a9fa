// scaling: (a) the receiver's core against the size of a frame, and (b) the
// reference server against the number of clients.

#include <cstdio>

#include "bench/native/assembler_scaling.h"
#include "bench/native/server_scaling.h"

int main() {
    if (!RunAssemblerScaling())
        return 1;
    std::printf("\n");
    std::fflush(stdout);
    return RunServerScaling() ? 0 : 1;
}
