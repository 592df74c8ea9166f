// The requests of dacctl's benchmark scripts, as a C++ program makes them
// straight through the request set and the board library, ROUNDS times over:
// a status read, an output ramp, start, stop and a tick; or with "status"
// the status read alone. Exits 1 at the first request that fails.
// Usage: c6_loop ROUNDS [status]
#include "C6Requests.h"

#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 0;
    const bool statusOnly = argc > 2 && std::strcmp(argv[2], "status") == 0;
    const auto ramp = c6::RampRecord::FromFields(5000, 60000, 500, 100, 50).Encode();
    std::vector<std::uint8_t> status;
    for (int i = 0; i < rounds; ++i) {
        if (c6::Send(c6::Request::StatusRead(0), &status) != 0)
            return 1;
        if (statusOnly)
            continue;
        if (c6::Send(c6::Request::Ramp(c6::RampAction::Output, 1, ramp)) != 0 ||
            c6::Send(c6::Request::StartDac(2)) != 0 || c6::Send(c6::Request::StopDac(2)) != 0 ||
            c6::Send(c6::Request::SetGlobalTick(c6::DivideTick(10000).divisor)) != 0)
            return 1;
    }
    return 0;
}
