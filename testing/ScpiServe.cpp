// scpi-serve-recording: the instrument server over the recording board
// library, for the tests: scpi::Serve with the options of `dacctl serve`
// (--listen HOST:PORT, --max-clients N, -v), read plainly. It stands in for
// the USB build (*IDN? says "usb") and also takes
//   --serial TEXT   the board serial *IDN? names
//   --status N      the status every request is answered with
//   --answer BYTES  the bytes every read is answered with (byte text)
// and, once stopped, prints each call that reached the board as a JSON object
// a line on standard output, after the "listening on" line. (On the
// simulated board, the tests and benchmark run `dacctl-sim serve` itself.)
#include "Server.h"

#include "ByteText.h"
#include "RecordingBoard.h"

#include <iostream>
#include <string>
#include <string_view>

using namespace dacbench;

namespace {

void PrintCalls()
{
    for (const recording::Call &call : recording::Calls()) {
        std::string bytes = bytetext::FormatHexBytes(call.bytes);
        if (!bytes.empty())
            bytes.erase(0, 1);
        std::cout << "{\"kind\": \""
                  << (call.kind == recording::Call::Kind::Write ? "write" : "read")
                  << "\", \"selector\": " << call.selector
                  << ", \"request\": " << unsigned{call.request} << ", \"value\": " << call.value
                  << ", \"index\": " << call.index << ", \"count\": " << call.count
                  << ", \"null\": " << (call.nullBuffer ? "true" : "false") << ", \"bytes\": \""
                  << bytes << "\"}\n";
    }
}

} // namespace

int main(int argc, char **argv)
{
    scpi::ServeOptions options;
    options.name = argv[0];
    options.identity.version = DACBENCH_VERSION;
    options.identity.board = "usb";
    std::string serial;
    recording::Answer answer;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool valued = i + 1 < argc;
        if (arg == "-v") {
            options.verbose = true;
        } else if (arg == "--listen" && valued) {
            options.listen = argv[++i];
        } else if (arg == "--max-clients" && valued) {
            options.maxClients = std::stoul(argv[++i]);
        } else if (arg == "--serial" && valued) {
            serial = argv[++i];
        } else if (arg == "--status" && valued) {
            answer.status = static_cast<std::uint32_t>(std::stoul(argv[++i]));
        } else if (arg == "--answer" && valued) {
            answer.bytes = bytetext::ParseHexBytes(argv[++i]);
        } else {
            std::cerr << argv[0] << ": unknown argument " << arg << '\n';
            return scpi::kBadOptions;
        }
    }
    options.identity.serial = [serial] { return serial; };
    recording::SetDefaultAnswer(answer);
    const int status = scpi::Serve(options, std::cout, std::cerr);
    PrintCalls();
    return status;
}
