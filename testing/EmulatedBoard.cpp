#include "EmulatedBoard.h"

#include <umockdev.h>

#include <dlfcn.h>
#include <linux/capability.h>
#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace dacbench::usbtest {

namespace {

constexpr const char *kPreload = "libumockdev-preload.so.0";
constexpr std::size_t kSetupSize = 8;

// A umockdev object reference, released with its owner.
struct Unref {
    void operator()(void *object) const { g_object_unref(object); }
};
using IoctlData = std::unique_ptr<UMockdevIoctlData, Unref>;

std::string Hex(const std::vector<uint8_t> &bytes)
{
    std::string text;
    char digits[3];
    for (uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        text += digits;
    }
    return text;
}

// What a device tells the host about itself: a device descriptor with its
// IDs and class, string indices where it has the strings, and one
// configuration with one interface and no endpoints beyond the control pipe.
std::vector<uint8_t> Descriptors(uint16_t vendorId, uint16_t productId, uint8_t deviceClass,
                                 bool hasProduct, bool hasSerial)
{
    return {
        // device: USB 2.0, its class, 64-byte control pipe, bcdDevice 1.00, 1 configuration
        0x12,
        0x01,
        0x00,
        0x02,
        deviceClass,
        0x00,
        0x00,
        0x40,
        static_cast<uint8_t>(vendorId),
        static_cast<uint8_t>(vendorId >> 8),
        static_cast<uint8_t>(productId),
        static_cast<uint8_t>(productId >> 8),
        0x00,
        0x01,
        0x00,
        uint8_t(hasProduct ? 2 : 0),
        uint8_t(hasSerial ? 3 : 0),
        0x01,
        // configuration 1: 18 bytes in all, 1 interface, bus powered, 100 mA
        0x09,
        0x02,
        0x12,
        0x00,
        0x01,
        0x01,
        0x00,
        0x80,
        0x32,
        // interface 0: no endpoints, the same class
        0x09,
        0x04,
        0x00,
        0x00,
        0x00,
        deviceClass,
        0x00,
        0x00,
        0x00,
    };
}

constexpr uint8_t kVendorClass = 0xFF;
constexpr uint8_t kHubClass = 0x09;
// What Linux reports for its root hubs, and a common hub chip.
constexpr uint16_t kRootHubVendor = 0x1d6b, kRootHubProduct = 0x0002;
constexpr uint16_t kHubVendor = 0x05e3, kHubProduct = 0x0608;

// A sysfs string attribute in umockdev's text form: escapes for the
// backslash, and the newline the kernel ends it with.
std::string Attribute(const std::string &name, const std::string &value)
{
    std::string escaped;
    for (char c : value)
        escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return "A: " + name + "=" + escaped + "\\n\n";
}

// A USB device as umockdev's text describes it (the form of
// `umockdev-record`), at /sys/devices/<devicePath>.
std::string DeviceDescription(const std::string &devicePath, int bus, int address,
                              const std::vector<uint8_t> &descriptors, uint16_t vendorId,
                              uint16_t productId, const std::string &product,
                              const std::string &serial)
{
    char node[64], ids[16];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", bus, address);
    std::snprintf(ids, sizeof ids, "%x/%x/100", vendorId, productId);
    std::string text = "P: /devices/" + devicePath + "\n" + "N: " + std::string(node + 5) + "\n" +
                       "E: SUBSYSTEM=usb\n"
                       "E: DEVTYPE=usb_device\n"
                       "E: DRIVER=usb\n"
                       "E: PRODUCT=" +
                       ids + "\n" + "E: BUSNUM=" + std::string(node + 13, 3) + "\n" +
                       "E: DEVNUM=" + std::string(node + 17, 3) + "\n" + "E: DEVNAME=" + node +
                       "\n" + Attribute("busnum", std::to_string(bus)) +
                       Attribute("devnum", std::to_string(address)) +
                       Attribute("bConfigurationValue", "1") + Attribute("speed", "480");
    if (!product.empty())
        text += Attribute("product", product);
    if (!serial.empty())
        text += Attribute("serial", serial);
    return text + "H: descriptors=" + Hex(descriptors) + "\n";
}

// The sysfs name of the device at this port path: "usb1", "1-2", "1-2.1".
std::string SysName(int bus, const std::vector<uint8_t> &ports, std::size_t depth)
{
    if (depth == 0)
        return "usb" + std::to_string(bus);
    std::string name = std::to_string(bus) + "-";
    for (std::size_t i = 0; i < depth; ++i)
        name += (i ? "." : "") + std::to_string(ports[i]);
    return name;
}

// The path below /sys/devices: each device sits in its parent's folder, the
// root hub in its host controller's.
std::string DevicePath(const std::string &controller, int bus, const std::vector<uint8_t> &ports,
                       std::size_t depth)
{
    std::string path = (controller.empty() ? "" : controller + "/") + SysName(bus, ports, 0);
    for (std::size_t d = 1; d <= depth; ++d)
        path += "/" + SysName(bus, ports, d);
    return path;
}

// Takes away the calling thread's rights to pass over file permissions, so
// that a file's mode holds for root too, and for the programs it starts
// (dacctl as a child process): those would get the rights back from root's
// full set at exec, unless they are gone from the thread's bounding set.
// Nothing to do for other users.
void GiveUpFileOverrides()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return;
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        if ((data[CAP_TO_INDEX(capability)].permitted & CAP_TO_MASK(capability)) != 0 &&
            prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0)
            throw std::runtime_error(
                std::string("cannot drop a capability from the bounding set: ") +
                std::strerror(errno));
        data[CAP_TO_INDEX(capability)].effective &= ~CAP_TO_MASK(capability);
    }
    if (syscall(SYS_capset, &header, data) != 0)
        throw std::runtime_error(std::string("cannot give up CAP_DAC_OVERRIDE: ") +
                                 std::strerror(errno));
}

} // namespace

int EnterEmulation(char **argv)
{
    const char *preload = std::getenv("LD_PRELOAD");
    if (preload == nullptr || std::strstr(preload, "libumockdev-preload.so") == nullptr) {
        std::string value = kPreload;
        if (preload != nullptr && *preload != '\0')
            value += std::string(":") + preload;
        setenv("LD_PRELOAD", value.c_str(), 1);
        // The preload comes before AddressSanitizer's runtime in the list of
        // libraries; that is fine here, so tell the sanitizer not to object.
        const char *asan = std::getenv("ASAN_OPTIONS");
        std::string options = asan ? asan : "";
        if (options.find("verify_asan_link_order") == std::string::npos) {
            options += options.empty() ? "" : ":";
            options += "verify_asan_link_order=0";
            setenv("ASAN_OPTIONS", options.c_str(), 1);
        }
        execv("/proc/self/exe", argv);
        std::fprintf(stderr, "skipped: cannot re-execute with %s: %s\n", kPreload,
                     std::strerror(errno));
        return 77;
    }
    if (dlopen(kPreload, RTLD_NOW | RTLD_NOLOAD) == nullptr) {
        std::fprintf(stderr, "skipped: umockdev's %s is not loaded (is umockdev installed?)\n",
                     kPreload);
        return 77;
    }
    return 0;
}

// The board's side of usbdevfs, shared with umockdev's handler thread.
struct EmulatedBoard::State {
    struct Urb {
        UMockdevIoctlData *urb;    // the host's struct usbdevfs_urb
        UMockdevIoctlData *buffer; // setup packet + data stage
        Reply reply;
    };

    mutable std::mutex mutex;
    std::deque<Reply> script;
    bool strict = false;       // a request with no scripted reply is stalled
    int stalledUnscripted = 0; // requests stalled for want of a scripted reply
    std::vector<SeenRequest> seen;
    std::vector<Urb> flying; // submitted, not answered (a silent board)
    std::deque<Urb> done;    // answered, waiting to be reaped
    int opens = 0;
    int cancels = 0;
    bool gone = false;
    UMockdevIoctlBase *handler = nullptr;

    ~State()
    {
        for (Urb &u : flying) {
            g_object_unref(u.urb);
            g_object_unref(u.buffer);
        }
        for (Urb &u : done) {
            g_object_unref(u.urb);
            g_object_unref(u.buffer);
        }
        if (handler)
            g_object_unref(handler);
    }

    // Each returns TRUE: the ioctl is handled (completed) here.
    gboolean Submit(UMockdevIoctlClient *client, UMockdevIoctlData *arg)
    {
        if (gone) {
            umockdev_ioctl_client_complete(client, -1, ENODEV);
            return TRUE;
        }
        UMockdevIoctlData *urbData =
            umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
        if (urbData == nullptr) {
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return TRUE;
        }
        auto *urb = reinterpret_cast<usbdevfs_urb *>(urbData->data);
        if (urb->type != USBDEVFS_URB_TYPE_CONTROL || urb->buffer_length < int{kSetupSize}) {
            g_object_unref(urbData);
            umockdev_ioctl_client_complete(client, -1, EINVAL);
            return TRUE;
        }
        UMockdevIoctlData *buffer =
            umockdev_ioctl_data_resolve(urbData, offsetof(usbdevfs_urb, buffer),
                                        static_cast<gsize>(urb->buffer_length), nullptr);
        if (buffer == nullptr) {
            g_object_unref(urbData);
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return TRUE;
        }

        // A strict board stalls what its conversation did not script, so
        // that a test can never pass on a request it did not expect.
        Reply reply = strict ? Reply::Status(-EPIPE) : Reply::Ack();
        if (!script.empty()) {
            reply = std::move(script.front());
            script.pop_front();
        } else if (strict) {
            ++stalledUnscripted;
        }
        if (reply.kind == Reply::Kind::Gone) {
            g_object_unref(buffer);
            g_object_unref(urbData);
            umockdev_ioctl_client_complete(client, -1, ENODEV);
            return TRUE;
        }

        SeenRequest request;
        std::copy_n(buffer->data, kSetupSize, request.setup.begin());
        if ((request.setup[0] & 0x80) == 0)
            request.data.assign(buffer->data + kSetupSize, buffer->data + urb->buffer_length);
        seen.push_back(std::move(request));

        Urb pending{urbData, buffer, std::move(reply)};
        if (pending.reply.kind == Reply::Kind::Silent)
            flying.push_back(std::move(pending));
        else
            done.push_back(std::move(pending));
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }

    gboolean Reap(UMockdevIoctlClient *client, UMockdevIoctlData *arg)
    {
        if (done.empty()) {
            umockdev_ioctl_client_complete(client, -1, gone ? ENODEV : EAGAIN);
            return TRUE;
        }
        Urb answered = std::move(done.front());
        done.pop_front();

        auto *urb = reinterpret_cast<usbdevfs_urb *>(answered.urb->data);
        const std::size_t stage = static_cast<std::size_t>(urb->buffer_length) - kSetupSize;
        const bool toHost = (answered.buffer->data[0] & 0x80) != 0;
        std::size_t moved = 0;
        if (answered.reply.urbStatus == 0) {
            if (toHost) {
                moved = std::min(answered.reply.bytes.size(), stage);
                std::copy_n(answered.reply.bytes.begin(), moved,
                            answered.buffer->data + kSetupSize);
            } else {
                moved = stage;
            }
        }
        urb->status = answered.reply.urbStatus;
        urb->actual_length = static_cast<int>(moved);

        IoctlData pointer{umockdev_ioctl_data_resolve(arg, 0, sizeof(void *), nullptr)};
        umockdev_ioctl_data_set_ptr(pointer.get(), 0, answered.urb);
        umockdev_ioctl_client_complete(client, 0, 0);
        g_object_unref(answered.buffer);
        g_object_unref(answered.urb);
        return TRUE;
    }

    gboolean Discard(UMockdevIoctlClient *client, UMockdevIoctlData *arg)
    {
        gulong address = 0;
        std::memcpy(&address, arg->data, std::min<std::size_t>(sizeof address, arg->data_len));
        const auto it = std::find_if(flying.begin(), flying.end(),
                                     [&](const Urb &u) { return u.urb->client_addr == address; });
        if (it == flying.end()) {
            umockdev_ioctl_client_complete(client, -1, EINVAL);
            return TRUE;
        }
        Urb cancelled = std::move(*it);
        flying.erase(it);
        cancelled.reply = Reply::Status(-ENOENT); // how usbdevfs reports a cancelled URB
        done.push_back(std::move(cancelled));
        ++cancels;
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }

    gboolean Capabilities(UMockdevIoctlClient *client, UMockdevIoctlData *arg)
    {
        if (gone) {
            umockdev_ioctl_client_complete(client, -1, ENODEV);
            return TRUE;
        }
        IoctlData caps{umockdev_ioctl_data_resolve(arg, 0, sizeof(uint32_t), nullptr)};
        const uint32_t value = USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
        std::memcpy(caps->data, &value, sizeof value);
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }

    static gboolean OnIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer self)
    {
        auto &state = *static_cast<State *>(self);
        std::lock_guard lock(state.mutex);
        UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
        switch (umockdev_ioctl_client_get_request(client)) {
        case USBDEVFS_SUBMITURB:
            return state.Submit(client, arg);
        case USBDEVFS_REAPURB:
        case USBDEVFS_REAPURBNDELAY:
            return state.Reap(client, arg);
        case USBDEVFS_DISCARDURB:
            return state.Discard(client, arg);
        case USBDEVFS_GET_CAPABILITIES:
            return state.Capabilities(client, arg);
        default:
            // A board that has gone answers nothing; else let umockdev
            // decline what a control pipe does not need.
            if (state.gone) {
                umockdev_ioctl_client_complete(client, -1, ENODEV);
                return TRUE;
            }
            return FALSE;
        }
    }

    static void OnConnected(UMockdevIoctlBase *, UMockdevIoctlClient *, gpointer self)
    {
        auto &state = *static_cast<State *>(self);
        std::lock_guard lock(state.mutex);
        ++state.opens;
    }
};

EmulatedBoard::EmulatedBoard(UMockdevTestbed *testbed, std::string sysPath, std::string sysName,
                             std::string node)
    : testbed_(testbed), sysPath_(std::move(sysPath)), sysName_(std::move(sysName)),
      node_(std::move(node)), state_(std::make_unique<State>())
{
    state_->handler = umockdev_ioctl_base_new();
    g_signal_connect(state_->handler, "handle-ioctl", G_CALLBACK(State::OnIoctl), state_.get());
    g_signal_connect(state_->handler, "client-connected", G_CALLBACK(State::OnConnected),
                     state_.get());
    GError *error = nullptr;
    if (!umockdev_testbed_attach_ioctl(testbed_, node_.c_str(), state_->handler, &error)) {
        const std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        throw std::runtime_error("umockdev cannot attach to " + node_ + ": " + message);
    }
}

EmulatedBoard::~EmulatedBoard() { umockdev_testbed_detach_ioctl(testbed_, node_.c_str(), nullptr); }

void EmulatedBoard::Script(std::vector<Reply> replies)
{
    std::lock_guard lock(state_->mutex);
    for (Reply &r : replies)
        state_->script.push_back(std::move(r));
}

int EmulatedBoard::StalledUnscripted() const
{
    std::lock_guard lock(state_->mutex);
    return state_->stalledUnscripted;
}

std::vector<SeenRequest> EmulatedBoard::Seen() const
{
    std::lock_guard lock(state_->mutex);
    return state_->seen;
}

int EmulatedBoard::Opens() const
{
    std::lock_guard lock(state_->mutex);
    return state_->opens;
}

int EmulatedBoard::Cancels() const
{
    std::lock_guard lock(state_->mutex);
    return state_->cancels;
}

EmulatedBus::EmulatedBus() : testbed_(umockdev_testbed_new())
{
    if (testbed_ == nullptr)
        throw std::runtime_error("umockdev cannot make a testbed");
}

EmulatedBus::~EmulatedBus()
{
    boards_.clear();
    g_object_unref(testbed_);
}

void EmulatedBus::Add(const std::string &description)
{
    GError *error = nullptr;
    if (!umockdev_testbed_add_from_string(testbed_, description.c_str(), &error)) {
        const std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        throw std::runtime_error("umockdev cannot add a device: " + message);
    }
}

int EmulatedBus::NextAddress(int bus) { return ++lastAddress_[bus]; }

// The bus's host controller, for the bus's first board; a platform device
// (USB/IP's vhci_hcd.N) is made as the kernel shows it.
void EmulatedBus::AddController(int bus, const std::string &controller)
{
    const auto [known, added] = controllers_.emplace(bus, controller);
    if (!added) {
        if (known->second != controller)
            throw std::invalid_argument("bus " + std::to_string(bus) + " hangs below '" +
                                        known->second + "' already");
        return;
    }
    if (controller.starts_with("platform/") &&
        std::count_if(controllers_.begin(), controllers_.end(),
                      [&](const auto &c) { return c.second == controller; }) == 1)
        Add("P: /devices/" + controller + "\nE: SUBSYSTEM=platform\n");
}

// The root hub of `bus` and every hub on the way to the last port, unless
// they are there already.
void EmulatedBus::AddHubs(int bus, const std::vector<uint8_t> &ports)
{
    for (std::size_t depth = 0; depth < ports.size(); ++depth) {
        const std::string name = SysName(bus, ports, depth);
        if (!hubs_.insert(name).second)
            continue;
        const bool root = depth == 0;
        const uint16_t vendor = root ? kRootHubVendor : kHubVendor;
        const uint16_t product = root ? kRootHubProduct : kHubProduct;
        Add(DeviceDescription(
            DevicePath(controllers_[bus], bus, ports, depth), bus, NextAddress(bus),
            Descriptors(vendor, product, kHubClass, false, false), vendor, product, "", ""));
    }
}

EmulatedBoard &EmulatedBus::Plug(uint16_t vendorId, uint16_t productId)
{
    return Plug(PlugOptions{.vendorId = vendorId, .productId = productId});
}

EmulatedBoard &EmulatedBus::Plug(const PlugOptions &options)
{
    if (options.ports.empty())
        throw std::invalid_argument("a board needs a port path");
    const int bus = options.bus > 0 ? options.bus
                                    : (lastAddress_.empty() ? 1 : lastAddress_.rbegin()->first + 1);
    AddController(bus, options.controller);
    AddHubs(bus, options.ports);
    const int address = NextAddress(bus);
    char node[64];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/%03d", bus, address);
    const std::string devicePath =
        DevicePath(options.controller, bus, options.ports, options.ports.size());

    // The handler first, so the device can be opened as soon as it appears.
    boards_.push_back(std::unique_ptr<EmulatedBoard>(
        new EmulatedBoard(testbed_, "/sys/devices/" + devicePath,
                          SysName(bus, options.ports, options.ports.size()), node)));
    boards_.back()->state_->strict = options.strict;
    Add(DeviceDescription(devicePath, bus, address,
                          Descriptors(options.vendorId, options.productId, kVendorClass,
                                      !options.product.empty(), !options.serial.empty()),
                          options.vendorId, options.productId, options.product, options.serial));

    // libusb opens the device node itself: it must exist under the testbed
    // root, even as an empty file; its mode is what an open is checked
    // against.
    gchar *root = umockdev_testbed_get_root_dir(testbed_);
    const std::string nodeFile = std::string(root) + node;
    g_free(root);
    if (access(nodeFile.c_str(), F_OK) != 0)
        std::ofstream{nodeFile};
    if (!options.mayOpen) {
        chmod(nodeFile.c_str(), 0);
        GiveUpFileOverrides();
    }
    return *boards_.back();
}

void EmulatedBus::Unplug(EmulatedBoard &board)
{
    {
        std::lock_guard lock(board.state_->mutex);
        if (board.state_->gone)
            return;
        board.state_->gone = true;
    }
    umockdev_testbed_remove_device(testbed_, board.sysPath_.c_str());
}

void EmulatedBus::UnplugAll()
{
    for (auto &board : boards_)
        Unplug(*board);
}

} // namespace dacbench::usbtest
