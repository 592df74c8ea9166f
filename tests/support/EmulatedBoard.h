// The board as a USB device emulated with umockdev, for the tests and the
// benchmark of the USB device library. The real libusb inside libvelquor.so
// finds the board in an emulated sysfs, opens its device node, and talks
// usbdevfs to an ioctl handler here that plays the board's side: it records
// every control request (setup packet and data stage) and answers each with
// the next scripted reply.
#ifndef DACBENCH_TESTS_EMULATED_BOARD_H
#define DACBENCH_TESTS_EMULATED_BOARD_H

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace usbtest {

// Run first in main(): umockdev works through a preloaded library, so the
// process re-executes itself with it preloaded. Returns 0 to go on in the
// emulated world, or 77 (the test suite's "skipped") where umockdev cannot
// run here, after saying why on stderr.
int EnterEmulation(char **argv);

// How the board answers one request.
struct Reply {
    enum class Kind {
        Complete, // the request completes with `urbStatus` (0, or -EPIPE for a stall, ...)
        Silent,   // the board never answers; only a cancel ends the request
        Gone,     // the board has vanished: the submission fails with ENODEV
    };
    Kind kind = Kind::Complete;
    int urbStatus = 0;
    std::vector<uint8_t> bytes; // what a board-to-host request gets back

    static Reply Ack(std::vector<uint8_t> answer = {}) { return {Kind::Complete, 0, std::move(answer)}; }
    static Reply Status(int negativeErrno) { return {Kind::Complete, negativeErrno, {}}; }
    static Reply Silence() { return {Kind::Silent, 0, {}}; }
    static Reply Vanish() { return {Kind::Gone, 0, {}}; }
};

// One control request as it reached the board.
struct SeenRequest {
    std::array<uint8_t, 8> setup{}; // bmRequestType, bRequest, wValue, wIndex, wLength (LE)
    std::vector<uint8_t> data;      // the data stage of a host-to-board request
    bool operator==(const SeenRequest &) const = default;
};

class EmulatedBus;

// One emulated board on the bus. Requests without a scripted reply are
// acknowledged (no bytes back). Thread-safe: umockdev calls the handler on
// its own thread.
class EmulatedBoard {
public:
    ~EmulatedBoard();
    EmulatedBoard(const EmulatedBoard &) = delete;
    EmulatedBoard &operator=(const EmulatedBoard &) = delete;

    void Script(std::vector<Reply> replies); // answers for the next requests, in order
    std::vector<SeenRequest> Seen() const;   // every request so far, in order
    int Opens() const;                       // how often its device node was opened
    int Cancels() const;                     // how many requests the host cancelled
    const std::string &DeviceNode() const { return node_; }

    struct State; // shared with umockdev's thread

private:
    friend class EmulatedBus;
    EmulatedBoard(UMockdevTestbed *testbed, std::string sysPath, std::string node);

    UMockdevTestbed *testbed_;
    std::string sysPath_;
    std::string node_;
    std::unique_ptr<State> state_;
};

// The emulated USB bus: a umockdev testbed. One a process: the device
// library keeps its connection across calls, and the process's umockdev root
// is set once.
class EmulatedBus {
public:
    EmulatedBus();
    ~EmulatedBus();
    EmulatedBus(const EmulatedBus &) = delete;
    EmulatedBus &operator=(const EmulatedBus &) = delete;

    // Attaches a board with these IDs, each on a bus and address of its own.
    EmulatedBoard &Plug(uint16_t vendorId, uint16_t productId);
    // Detaches it: from now on the device answers every ioctl with ENODEV, as
    // the kernel does after a disconnect, and it leaves sysfs.
    void Unplug(EmulatedBoard &board);
    // Detaches every board still attached.
    void UnplugAll();

private:
    UMockdevTestbed *testbed_;
    std::vector<std::unique_ptr<EmulatedBoard>> boards_;
    int nextBus_ = 1;
};

} // namespace usbtest

#endif // DACBENCH_TESTS_EMULATED_BOARD_H
