// Host-side cost of one request through the USB device library, against the
// board emulated with umockdev: the library as shipped, which keeps its libusb
// context and handle, next to a build of the same source that finds and opens
// the board afresh on every request (libusb_init, bus scan, open, transfer,
// close, exit). The request is a ramp load: a 9-byte vendor write.
//
// Then the same library with its board named in a board.conf (IDs, serial,
// timeout) against the built-in IDs: the settings are read once, at the
// first request, so a request costs the same either way (goal: ratio at
// least 0.95). Each library keeps its settings for the life of the process,
// so the one reading the file is a copy of libvelquor.so loaded on its own;
// the two take turns in one loop, so both see the same machine.
//
// The emulation puts a socket round trip to umockdev's thread under every
// ioctl, so the absolute times are the emulator's; the ratio is the point.
#include "BoardSettings.h"
#include "EmulatedBoard.h"
#include "SettingsFolder.h"
#include "velquor.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

using namespace dacbench;

namespace {

using WriteCall = uint32_t (*)(uint32_t, uint8_t, uint16_t, uint16_t, uint32_t, const uint8_t *);

constexpr uint32_t kBoard = 0xFFFFFFFDu;
constexpr const char *kKept = "UsbRampLoad";
constexpr const char *kOpenAfresh = "peer/UsbRampLoad";
constexpr const char *kFromFile = "UsbRampLoadFromFile";
constexpr const char *kSerial = "BENCH-0001";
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

// The CPU time the calling thread spends on one request: the library's and
// libusb's work, not the emulator's thread (as the CPU column of the other
// benchmarks counts it), or -1 when the request fails. Wall time here is
// mostly the wait for umockdev's thread to be scheduled, which on a shared
// machine swamps a difference this small.
double RequestCpuSeconds(WriteCall write)
{
    timespec start{}, end{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    const uint32_t status = write(kBoard, 0xC6, 0, 0, sizeof kRamp, kRamp);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    if (status != 0)
        return -1;
    return static_cast<double>(end.tv_sec - start.tv_sec) +
           static_cast<double>(end.tv_nsec - start.tv_nsec) * 1e-9;
}

// One request through each library in turn, which goes first alternating.
// The benchmark's time is `fromFile`'s, its peer's `builtIn`'s.
void SettingsFromFile(benchmark::State &state, WriteCall fromFile, WriteCall builtIn)
{
    state.SetLabel("the same library with the built-in IDs, in turn in one loop (CPU time)");
    if (fromFile == nullptr || builtIn == nullptr) {
        state.SkipWithError("library not loaded");
        return;
    }
    double peerSeconds = 0;
    bool fileFirst = true;
    for (auto _ : state) {
        double ours = 0, peer = 0;
        if (fileFirst) {
            ours = RequestCpuSeconds(fromFile);
            peer = RequestCpuSeconds(builtIn);
        } else {
            peer = RequestCpuSeconds(builtIn);
            ours = RequestCpuSeconds(fromFile);
        }
        if (ours < 0 || peer < 0) {
            state.SkipWithError("the request failed");
            break;
        }
        state.SetIterationTime(ours);
        peerSeconds += peer;
        fileFirst = !fileFirst;
    }
    const auto bytes = static_cast<double>(state.iterations() * sizeof kRamp);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["peer_bytes_per_second"] = bytes / peerSeconds;
    state.counters["goal"] = 0.95;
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
                if (const auto peer = run.counters.find("peer_bytes_per_second");
                    peer != run.counters.end())
                    peerUs[run.run_name.function_name] = sizeof kRamp * 1e6 / peer->second.value;
            }
    }
    struct Cost {
        double wallUs;
        double cpuUs; // this process's CPU, umockdev's thread included
    };
    std::map<std::string, Cost> perRequest;
    std::map<std::string, double> peerUs; // time of the peer timed in the same loop
};

} // namespace

int main(int argc, char **argv)
{
    if (const int skip = usbtest::EnterEmulation(argv); skip != 0)
        return skip;
    benchmark::Initialize(&argc, argv);

    // Settings of this run's own: none at first, so the libraries loaded
    // now take the built-in IDs at their first request, below.
    usbtest::SettingsFolder settings;
    if (std::filesystem::exists(usb::kSystemSettingsFile))
        std::fprintf(stderr, "note: %s is read in place of the built-in IDs\n",
                     usb::kSystemSettingsFile);
    usbtest::EmulatedBus bus;
    bus.Plug({.serial = kSerial, .product = "DAC ramp board"});

    // Opening afresh runs first, while no other libusb context exists, so
    // that each of its libusb_init calls costs what it costs on its own.
    const WriteCall openEach = Load(USB_LIBRARY_OPEN_EACH);
    const WriteCall kept = Load(USB_LIBRARY_KEPT);
    for (const WriteCall write : {openEach, kept})
        if (write != nullptr)
            write(kBoard, 0xC6, 0, 0, sizeof kRamp, kRamp);

    // The board named in the user's board.conf, for a copy of the library.
    const usb::BoardSettings builtIn = usb::BuiltInSettings();
    settings.WriteUserFile("# the bench's board\nusb-id = " + builtIn.id.Text() + "\nserial = " +
                           kSerial + "\ntimeout-ms = " + std::to_string(builtIn.timeoutMs) + "\n");
    const std::filesystem::path copy = std::filesystem::current_path() / "libvelquor-copy.so";
    std::filesystem::copy_file(USB_LIBRARY_KEPT, copy);
    const WriteCall fromFile = Load(copy.c_str());

    // make bench pairs "peer/<name>" with "<name>".
    benchmark::RegisterBenchmark(kOpenAfresh, LoadRamp, openEach,
                                 "same library, opening the board afresh per request")
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(kKept, LoadRamp, kept, "kept handle")
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(kFromFile, SettingsFromFile, fromFile, kept)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Aggregates only (as make bench asks) leave these out: its table has the ratios.
    const auto fresh = reporter.perRequest.find(kOpenAfresh);
    const auto held = reporter.perRequest.find(kKept);
    if (fresh != reporter.perRequest.end() && held != reporter.perRequest.end()) {
        const auto &[k, f] = std::pair{held->second, fresh->second};
        std::printf("\nOne ramp load through the USB library (emulated board), per request:\n"
                    "                 wall time     CPU time\n"
                    "  kept handle    %8.1f us  %8.1f us\n"
                    "  open afresh    %8.1f us  %8.1f us\n"
                    "  ratio          %8.1f x   %8.1f x    (afresh / kept)\n",
                    k.wallUs, k.cpuUs, f.wallUs, f.cpuUs, f.wallUs / k.wallUs, f.cpuUs / k.cpuUs);
    }
    const auto file = reporter.perRequest.find(kFromFile);
    const auto peer = reporter.peerUs.find(kFromFile);
    if (file != reporter.perRequest.end() && peer != reporter.peerUs.end())
        std::printf("\nThe same request, the board named in board.conf and by the built-in IDs:\n"
                    "                  CPU time\n"
                    "  board.conf     %8.1f us\n"
                    "  built-in IDs   %8.1f us\n"
                    "  ratio          %8.2f      (built-in / board.conf; goal at least 0.95)\n",
                    file->second.wallUs, peer->second, peer->second / file->second.wallUs);
    return 0;
}
