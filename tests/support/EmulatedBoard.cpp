#include "EmulatedBoard.h"

#include <umockdev.h>

#include <dlfcn.h>
#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>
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
#include <stdexcept>

namespace usbtest {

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

// What the board tells the host about itself: a device descriptor with its
// IDs, and one configuration with one vendor interface and no endpoints
// beyond the control pipe.
std::vector<uint8_t> Descriptors(uint16_t vendorId, uint16_t productId)
{
    return {
        // device: USB 2.0, vendor class, 64-byte control pipe, bcdDevice 1.00, 1 configuration
        0x12, 0x01, 0x00, 0x02, 0xFF, 0x00, 0x00, 0x40,
        static_cast<uint8_t>(vendorId), static_cast<uint8_t>(vendorId >> 8),
        static_cast<uint8_t>(productId), static_cast<uint8_t>(productId >> 8),
        0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
        // configuration 1: 18 bytes in all, 1 interface, bus powered, 100 mA
        0x09, 0x02, 0x12, 0x00, 0x01, 0x01, 0x00, 0x80, 0x32,
        // interface 0: no endpoints, vendor class
        0x09, 0x04, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00,
    };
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
        UMockdevIoctlData *urbData = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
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
        UMockdevIoctlData *buffer = umockdev_ioctl_data_resolve(
            urbData, offsetof(usbdevfs_urb, buffer), static_cast<gsize>(urb->buffer_length), nullptr);
        if (buffer == nullptr) {
            g_object_unref(urbData);
            umockdev_ioctl_client_complete(client, -1, EFAULT);
            return TRUE;
        }

        Reply reply = Reply::Ack();
        if (!script.empty()) {
            reply = std::move(script.front());
            script.pop_front();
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
                std::copy_n(answered.reply.bytes.begin(), moved, answered.buffer->data + kSetupSize);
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
        case USBDEVFS_SUBMITURB: return state.Submit(client, arg);
        case USBDEVFS_REAPURB:
        case USBDEVFS_REAPURBNDELAY: return state.Reap(client, arg);
        case USBDEVFS_DISCARDURB: return state.Discard(client, arg);
        case USBDEVFS_GET_CAPABILITIES: return state.Capabilities(client, arg);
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

EmulatedBoard::EmulatedBoard(UMockdevTestbed *testbed, std::string sysPath, std::string node)
    : testbed_(testbed), sysPath_(std::move(sysPath)), node_(std::move(node)),
      state_(std::make_unique<State>())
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

EmulatedBoard::~EmulatedBoard()
{
    umockdev_testbed_detach_ioctl(testbed_, node_.c_str(), nullptr);
}

void EmulatedBoard::Script(std::vector<Reply> replies)
{
    std::lock_guard lock(state_->mutex);
    for (Reply &r : replies)
        state_->script.push_back(std::move(r));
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

EmulatedBoard &EmulatedBus::Plug(uint16_t vendorId, uint16_t productId)
{
    // Each board sits alone on a bus of its own, at address 1: sysfs name
    // usbN, device node /dev/bus/usb/00N/001.
    const int bus = nextBus_++;
    char node[64];
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03d/001", bus);
    const std::string sysName = "usb" + std::to_string(bus);
    // The handler first, so the device can be opened as soon as it appears.
    boards_.push_back(std::unique_ptr<EmulatedBoard>(
        new EmulatedBoard(testbed_, "/sys/devices/" + sysName, node)));

    char ids[16];
    std::snprintf(ids, sizeof ids, "%04x/%x/100", vendorId, productId);
    // sysfs attributes end in a newline, as the kernel writes them.
    const std::string description =
        "P: /devices/" + sysName + "\n" +
        "N: " + std::string(node + 5) + "\n" +
        "E: SUBSYSTEM=usb\n"
        "E: DEVTYPE=usb_device\n"
        "E: DRIVER=usb\n"
        "E: PRODUCT=" + ids + "\n" +
        "E: BUSNUM=" + std::string(node + 13, 3) + "\n" +
        "E: DEVNUM=001\n"
        "E: DEVNAME=" + node + "\n" +
        "A: busnum=" + std::to_string(bus) + "\\n\n" +
        "A: devnum=1\\n\n"
        "A: bConfigurationValue=1\\n\n"
        "A: speed=480\\n\n"
        "H: descriptors=" + Hex(Descriptors(vendorId, productId)) + "\n";
    GError *error = nullptr;
    if (!umockdev_testbed_add_from_string(testbed_, description.c_str(), &error)) {
        const std::string message = error ? error->message : "unknown error";
        g_clear_error(&error);
        throw std::runtime_error("umockdev cannot add the board: " + message);
    }
    // libusb opens the device node itself: it must exist under the testbed
    // root, even as an empty file.
    gchar *root = umockdev_testbed_get_root_dir(testbed_);
    const std::string nodeFile = std::string(root) + node;
    g_free(root);
    if (access(nodeFile.c_str(), F_OK) != 0)
        std::ofstream{nodeFile};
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

} // namespace usbtest
