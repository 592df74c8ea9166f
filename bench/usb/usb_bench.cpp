// Host-side cost of one request through the USB device library, against the
// board emulated with umockdev: the library as shipped, which keeps its libusb
// context and handle, next to a build of the same source that finds and opens
// the board afresh on every request (libusb_init, bus scan, open, transfer,
// close, exit). The request is a ramp load: a 9-byte vendor write.
//
// The emulation puts a socket round trip to umockdev's thread under every
// ioctl, so the absolute times are the emulator's; the ratio is the point.
#include "EmulatedBoard.h"
#include "velquor.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

namespace {

using WriteCall = uint32_t (*)(uint32_t, uint8_t, uint16_t, uint16_t, uint32_t, const uint8_t *);

constexpr uint32_t kBoard = 0xFFFFFFFDu;
constexpr const char *kKept = "UsbRampLoad";
constexpr const char *kOpenAfresh = "peer/UsbRampLoad";
constexpr uint8_t kRamp[] = {0x88, 0x13, 0x60, 0xEA, 0xF4, 0x01, 0x64, 0x00, 0x32};

// Each build of the library loaded on its own, so both can sit in one process.
WriteCall Load(const char *path)
{
    void *library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return nullptr;
    }
    return reinterpret_cast<WriteCall>(dlsym(library, "GenericVendorWrite"));
}

void LoadRamp(benchmark::State &state, WriteCall write, const char *label)
{
    state.SetLabel(label);
    if (write == nullptr) {
        state.SkipWithError("library not loaded");
        return;
    }
    for (auto _ : state) {
        if (write(kBoard, 0xC6, 0, 0, sizeof kRamp, kRamp) != 0) {
            state.SkipWithError("the request failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * sizeof kRamp));
}

// Keeps each benchmark's time per request to print the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                const double n = static_cast<double>(run.iterations);
                perRequest[run.run_name.function_name] = {run.real_accumulated_time * 1e6 / n,
                                                          run.cpu_accumulated_time * 1e6 / n};
            }
    }
    struct Cost {
        double wallUs;
        double cpuUs; // this process's CPU, umockdev's thread included
    };
    std::map<std::string, Cost> perRequest;
};

} // namespace

int main(int argc, char **argv)
{
    if (const int skip = usbtest::EnterEmulation(argv); skip != 0)
        return skip;
    benchmark::Initialize(&argc, argv);

    usbtest::EmulatedBus bus;
    bus.Plug(VELQUOR_USB_VENDOR_ID, VELQUOR_USB_PRODUCT_ID);

    // Opening afresh runs first, while no other libusb context exists, so
    // that each of its libusb_init calls costs what it costs on its own.
    const WriteCall openEach = Load(USB_LIBRARY_OPEN_EACH);
    const WriteCall kept = Load(USB_LIBRARY_KEPT);
    // make bench pairs "peer/<name>" with "<name>".
    benchmark::RegisterBenchmark(kOpenAfresh, LoadRamp, openEach,
                                 "same library, opening the board afresh per request")
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(kKept, LoadRamp, kept, "kept handle")
        ->Unit(benchmark::kMicrosecond);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto fresh = reporter.perRequest.find(kOpenAfresh);
    const auto held = reporter.perRequest.find(kKept);
    if (fresh == reporter.perRequest.end() || held == reporter.perRequest.end())
        return 0; // aggregates only (as make bench asks): its table has the ratio
    const auto &[k, f] = std::pair{held->second, fresh->second};
    std::printf("\nOne ramp load through the USB library (emulated board), per request:\n"
                "                 wall time     CPU time\n"
                "  kept handle    %8.1f us  %8.1f us\n"
                "  open afresh    %8.1f us  %8.1f us\n"
                "  ratio          %8.1f x   %8.1f x    (afresh / kept)\n",
                k.wallUs, k.cpuUs, f.wallUs, f.cpuUs, f.wallUs / k.wallUs, f.cpuUs / k.cpuUs);
    return 0;
}
