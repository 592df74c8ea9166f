// The Python module against what a rig would use without it: 2,000 status
// reads of channel 0 from a Python loop each, ours and the peer taking turns
// in blocks of 100 in one process (status_reads.py):
//
//   ModuleStatusUsb   dacbench.open("usb").status(0) on the USB board
//                     emulated with umockdev, against pyusb's ctrl_transfer
//                     on the same board; goal: at least as fast
//   ModuleStatusSim   dacbench.open("sim").status(0), against ctypes calling
//                     GenericVendorRead of libvelquor-sim.so directly
//                     (Python's own floor); goal: 0.8 of its speed
//
// Under umockdev every ioctl is a socket round trip to this process, so
// absolute times are the emulator's; the ratios are the point.
#include "EmulatedBoard.h"
#include "Process.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

using namespace dacbench;

namespace {

constexpr int kReads = 2000;
constexpr std::int64_t kBlockSize = 22;

usbtest::EmulatedBoard *g_board = nullptr;

// One status_reads.py run: the reads through dacbench are the iteration's
// time, the peer's are added up for its throughput. A failure stops the
// benchmark.
void Compare(benchmark::State &state, std::vector<std::string> argv, const char *label, double goal)
{
    argv.insert(argv.begin(), {PYTHON, STATUS_READS});
    argv.push_back(std::to_string(kReads));
    double peerSeconds = 0;
    for (auto _ : state) {
        if (g_board != nullptr) // every read of both sides gets its block
            g_board->Script(std::vector<usbtest::Reply>(
                2 * (kReads + 1), usbtest::Reply::Ack(std::vector<uint8_t>(kBlockSize, 0x5A))));
        const process::Result result = process::Run(argv);
        double ours = 0, peer = 0;
        if (result.exitStatus != 0 ||
            std::sscanf(result.out.c_str(), "%lf %lf", &ours, &peer) != 2) {
            state.SkipWithError(("status_reads.py failed: " + result.err).c_str());
            break;
        }
        state.SetIterationTime(ours);
        peerSeconds += peer;
    }
    const double total = static_cast<double>(state.iterations() * kReads * kBlockSize);
    state.SetBytesProcessed(static_cast<std::int64_t>(total));
    state.SetLabel(label);
    state.counters["peer_bytes_per_second"] = total / peerSeconds;
    state.counters["goal"] = goal;
}

void ModuleStatusUsb(benchmark::State &state)
{
    Compare(state,
            {"usb", std::to_string(VELQUOR_USB_VENDOR_ID), std::to_string(VELQUOR_USB_PRODUCT_ID)},
            "pyusb ctrl_transfer, same 2000 reads", 1.0);
}

// No emulated board: the process starts as it would for a user.
void ModuleStatusSim(benchmark::State &state)
{
    const char *set = std::getenv("LD_PRELOAD"); // set: EnterEmulation put it there
    const std::string preload = set ? set : "";
    unsetenv("LD_PRELOAD");
    usbtest::EmulatedBoard *board = std::exchange(g_board, nullptr);
    Compare(state, {"sim", SIM_LIBRARY}, "ctypes calling GenericVendorRead, same 2000 reads", 0.8);
    g_board = board;
    setenv("LD_PRELOAD", preload.c_str(), 1);
}

} // namespace

// One process a run; make bench repeats them seven times.
BENCHMARK(ModuleStatusUsb)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ModuleStatusSim)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (const int skip = usbtest::EnterEmulation(argv); skip != 0)
        return skip;
    benchmark::Initialize(&argc, argv);
    setenv("PYTHONPATH", DACBENCH_PYTHONPATH, 1);
    setenv("PYTHONDONTWRITEBYTECODE", "1", 1);

    usbtest::EmulatedBus bus;
    g_board = &bus.Plug(VELQUOR_USB_VENDOR_ID, VELQUOR_USB_PRODUCT_ID);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
