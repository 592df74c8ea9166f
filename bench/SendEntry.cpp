// The request set as a module of its own, for send_hook_bench: built twice
// from the same sources, once as it is and once without the transcripts'
// hook (C6_SEND_UNHEARD), each reached through this one entry, so that both
// are called alike.
#include "C6Requests.h"

extern "C" __attribute__((visibility("default"))) std::uint32_t
DacbenchBenchSend(const c6::Request &request, std::vector<std::uint8_t> *received)
{
    return c6::Send(request, received);
}
