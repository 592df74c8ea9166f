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
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace dacbench::usbtest {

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

    static Reply Ack(std::vector<uint8_t> answer = {})
    {
        return {Kind::Complete, 0, std::move(answer)};
    }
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

// Where a board is attached and what it says about itself.
struct PlugOptions {
    uint16_t vendorId = VELQUOR_USB_VENDOR_ID;
    uint16_t productId = VELQUOR_USB_PRODUCT_ID;
    int bus = 0;                   // 0: a bus of its own, the next unused number
    std::vector<uint8_t> ports{1}; // port path below the root hub: {2, 1} is sysfs 1-2.1
    // The host controller its bus hangs below, as a path under
    // /sys/devices: "" puts the root hub straight there (/sys/devices/usbB),
    // "platform/vhci_hcd.0" below USB/IP's virtual host controller, as
    // `usbip attach` does. A bus keeps the controller its first board gave it.
    std::string controller;
    std::string serial;  // its serial number string; empty: it has none
    std::string product; // its product string; empty: it has none
    // False: its device node refuses to open (EACCES), as without the udev
    // rule. So that this holds for root too, the calling thread gives up its
    // right to override file permissions (CAP_DAC_OVERRIDE) for good, for
    // itself and the programs it starts: call it from the thread that makes
    // the requests or starts the program that does.
    bool mayOpen = true;
    // Strict: a request with no scripted reply is stalled (and counted in
    // StalledUnscripted()), so that a conversation cannot pass on a request
    // it did not script. Otherwise it is acknowledged with no bytes, for
    // tests and benchmarks about something else (which board answers, many
    // requests).
    bool strict = false;
};

// One emulated board on the bus. Requests without a scripted reply are
// acknowledged (no bytes back), or stalled by a strict board
// (PlugOptions::strict). Thread-safe: umockdev calls the handler on its own
// thread.
class EmulatedBoard {
public:
    ~EmulatedBoard();
    EmulatedBoard(const EmulatedBoard &) = delete;
    EmulatedBoard &operator=(const EmulatedBoard &) = delete;

    void Script(std::vector<Reply> replies); // answers for the next requests, in order
    std::vector<SeenRequest> Seen() const;   // every request so far, in order
    int Opens() const;                       // how often its device node was opened
    int Cancels() const;                     // how many requests the host cancelled
    int StalledUnscripted() const;           // requests stalled for want of a scripted reply
    const std::string &DeviceNode() const { return node_; }
    const std::string &SysName() const { return sysName_; } // "1-2.1"

    struct State; // shared with umockdev's thread

private:
    friend class EmulatedBus;
    EmulatedBoard(UMockdevTestbed *testbed, std::string sysPath, std::string sysName,
                  std::string node);

    UMockdevTestbed *testbed_;
    std::string sysPath_;
    std::string sysName_;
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

    // Attaches a board as the kernel shows it: sysfs device B-P[.P...]
    // below its bus's root hub (usbB) and any hubs on its port path, made
    // as needed, at the bus's next free address (/dev/bus/usb/BBB/DDD).
    EmulatedBoard &Plug(const PlugOptions &options);
    // Attaches a board with these IDs on a bus of its own, port 1.
    EmulatedBoard &Plug(uint16_t vendorId, uint16_t productId);
    // Detaches it: from now on the device answers every ioctl with ENODEV, as
    // the kernel does after a disconnect, and it leaves sysfs.
    void Unplug(EmulatedBoard &board);
    // Detaches every board still attached.
    void UnplugAll();

private:
    void Add(const std::string &description);
    void AddController(int bus, const std::string &controller);
    void AddHubs(int bus, const std::vector<uint8_t> &ports);
    int NextAddress(int bus);

    UMockdevTestbed *testbed_;
    std::vector<std::unique_ptr<EmulatedBoard>> boards_;
    std::set<std::string> hubs_;             // sysfs names of the hubs made so far
    std::map<int, int> lastAddress_;         // per bus in use, the last address given out
    std::map<int, std::string> controllers_; // per bus in use, PlugOptions::controller
};

} // namespace dacbench::usbtest

#endif // DACBENCH_TESTS_EMULATED_BOARD_H
