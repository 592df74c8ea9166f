// N status reads of channel 0 through libvelquor-sim.so, and nothing else:
// run it under strace -c to see that a read makes no system call once the
// board is mapped (it takes no lock, and reads the clock through the vDSO,
// when the channel runs).
//
//   strace -c build/bin/sim_status_reads 10000
//
// It reads the board DACBENCH_SIM_BOARD names, changing nothing.
#include "C6Protocol.h"
#include "velquor.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    const long reads = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10000;
    for (long i = 0; i < reads; ++i) {
        std::uint8_t block[c6::kStatusBlockSize];
        std::uint32_t count = sizeof block;
        if (const std::uint32_t status = GenericVendorRead(
                c6::kBoardSelector, c6::kRequestCode, c6::value::kStatusRead, 0, &count, block);
            status != 0) {
            std::fprintf(stderr, "sim_status_reads: read %ld: status %u\n", i + 1, status);
            return 1;
        }
    }
    return 0;
}
