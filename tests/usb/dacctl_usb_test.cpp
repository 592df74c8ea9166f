// dacctl as built for the real board, end to end: the executable runs as a
// child process with the real libusb inside its board library, and its
// requests reach boards emulated with umockdev in this process. Its build
// for the tests (dacctl-usbtest) reads the system's files below its working
// folder, so that each case lays out its own board.conf, udev rules and
// logind seats (SettingsFolder.h); every case runs in a process of its own.
#include "EmulatedTestMain.h"
#include "Process.h"
#include "SettingsFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <numeric>
#include <sstream>

using namespace dacbench;

using usbtest::EmulatedBoard;
using usbtest::PlugOptions;
using usbtest::Reply;
using usbtest::SeenRequest;

namespace {

// Boards as the cases plug them: the same IDs, each at a port of its own.
const PlugOptions kA1 = {.bus = 1, .ports = {3}, .serial = "A1", .product = "Ramp board"};
// On a higher bus than kA1, so it sorts second whichever is plugged first; cases plug it first to
// show that the order of arrival does not matter.
const PlugOptions kB2 = {.bus = 2, .ports = {1}, .serial = "B2", .product = "Ramp board"};

// Runs the executable at DACCTL to its end and returns its exit status, output and error text. The
// child takes its settings from this process's environment and working folder, so a case must lay
// out both, and plug and script its boards, before it calls this.
process::Result Dacctl(std::vector<std::string> args)
{
    args.insert(args.begin(), DACCTL);
    return process::Run(args);
}

// getline drops the line ends, and the newline that closes the text adds no empty line after it,
// so the size is the number of lines printed.
std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The helpers are public because the setUp functions in kDoctorCases, which are not members, call
// them through a reference to the fixture.
class DacctlUsb : public testing::Test {
public:
    usbtest::EmulatedBus &Bus() { return usbtest::TheBus(); }
    usbtest::SettingsFolder &Folder() { return usbtest::TheSettings(); }
    // doctor answers for a user who is not root, whoever runs the test; a
    // case about root says so (AsRoot).
    void SetUp() override { setenv("DACCTL_TEST_EUID", "65534", 1); }
    // The bus belongs to the process, not to the fixture, so boards left plugged would be found by
    // a case that came after in the same process.
    void TearDown() override { usbtest::TheBus().UnplugAll(); }
    // Works only after SetUp, whose value it replaces; the last argument of setenv allows that.
    static void AsRoot() { setenv("DACCTL_TEST_EUID", "0", 1); }

    // The rule dacctl udev-rule prints, saved where udev would read it.
    void InstallRule(const std::string &file, std::vector<std::string> options = {})
    {
        // The subcommand has to come before its options: {"--group", "plugdev"} becomes udev-rule
        // --group plugdev.
        options.insert(options.begin(), "udev-rule");
        const process::Result rule = Dacctl(options);
        ASSERT_EQ(rule.exitStatus, 0) << rule.err;
        Folder().WriteFile("etc/udev/rules.d/" + file, rule.out);
    }
    // This user at the seat, as logind records it.
    void SitAtSeat()
    {
        // Names the real user of the test process. DACCTL_TEST_EUID does not come into it: cases
        // expect the seat to be ok while that variable says 65534.
        Folder().WriteFile("run/systemd/seats/seat0",
                           "IS_SEAT0=1\nACTIVE=2\nACTIVE_UID=" + std::to_string(getuid()) + "\n");
    }
};

// ---- requests -----------------------------------------------------------------

TEST_F(DacctlUsb, StatusReadReachesTheBoardAndPrintsItsAnswer)
{
    EmulatedBoard &board = Bus().Plug(VELQUOR_USB_VENDOR_ID, VELQUOR_USB_PRODUCT_ID);
    // Bytes 0 to 21, no two alike, so a byte lost, doubled or out of place shows in the printed
    // line, which runs from 00 to 15 in hex.
    std::vector<uint8_t> block(22);
    std::iota(block.begin(), block.end(), uint8_t{0});
    // Has to be scripted before dacctl runs, since the reply must be waiting when the child's
    // request arrives.
    board.Script({Reply::Ack(block)});

    const process::Result result = Dacctl({"status", "1"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15\n");
    // The eight bytes of a USB setup packet, its 16-bit fields low byte first: 0xC0 is a vendor
    // request to the device that reads, 0xC6 the request, then value 0, index 1 (the channel on
    // the command line) and length 0x16, the 22 bytes of the block. A read sends no data, hence
    // the empty second part.
    const SeenRequest expected{{0xC0, 0xC6, 0x00, 0x00, 0x01, 0x00, 0x16, 0x00}, {}};
    EXPECT_EQ(board.Seen(), std::vector<SeenRequest>{expected});
}

TEST_F(DacctlUsb, AStallIsReportedWithTheSystemsText)
{
    EmulatedBoard &board = Bus().Plug(VELQUOR_USB_VENDOR_ID, VELQUOR_USB_PRODUCT_ID);
    // Linux reports a stalled control transfer as -EPIPE. The message gives the number without its
    // sign, 32, and the system's text for it.
    board.Script({Reply::Status(-EPIPE)});

    const process::Result result = Dacctl({"start", "2"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "dacctl: start on channel 2: 32: Broken pipe\n");
    // One request and no more: dacctl does not send a failed start again.
    EXPECT_EQ(board.Seen().size(), 1u);
}

TEST_F(DacctlUsb, NoBoardIsNoSuchDevice)
{
    // Nothing is plugged, so the call fails with ENODEV, 19. The message names no channel, as tick
    // is given none.
    const process::Result result = Dacctl({"tick", "10000"});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "dacctl: tick: 19: No such device\n");
}

// ---- list -----------------------------------------------------------------------

struct ListCase {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits and underscores only.
    const char *name;
    // The order is part of the case: list must sort by port, not by arrival.
    std::vector<PlugOptions> boards; // plugged in this order
    std::string out;                 // what list prints
    // GoogleTest finds this by its name and prints the case with it; without it a failure would
    // show the struct as raw bytes.
    friend void PrintTo(const ListCase &c, std::ostream *os) { *os << c.name; }
};

// The star marks the board in use, and a dash stands for a text the board does not have. In the
// last case control bytes come out as \x and two hex digits, and the SERIAL column grows to the
// seven characters of the escaped text. The product there is split in two literals because a hex
// escape takes in every hex digit that follows: in one piece, the 31 would become part of \x9b.
const ListCase kListCases[] = {
    {.name = "OneBoard",
     .boards = {{.bus = 1, .ports = {1}, .serial = "A1", .product = "Ramp board"}},
     .out = "  PORT  SERIAL  ACCESS  NODE                  PRODUCT\n"
            "* 1-1   A1      yes     /dev/bus/usb/001/002  Ramp board\n"},
    {.name = "TwoBoardsTheLowestPortInUseWhateverTheOrderFound",
     .boards = {kB2, kA1},
     .out = "  PORT  SERIAL  ACCESS  NODE                  PRODUCT\n"
            "* 1-3   A1      yes     /dev/bus/usb/001/002  Ramp board\n"
            "  2-1   B2      yes     /dev/bus/usb/002/002  Ramp board\n"},
    {.name = "NoBoard", .boards = {}, .out = "no board with USB ID 1209:0001 is attached\n"},
    {.name = "ABoardThatMayNotBeOpened",
     .boards = {{.bus = 1, .ports = {1}, .serial = "A1", .mayOpen = false}},
     .out = "  PORT  SERIAL  ACCESS  NODE                  PRODUCT\n"
            "* 1-1   A1      no      /dev/bus/usb/001/002  -\n"},
    {.name = "ABoardsOwnTextsCannotDriveTheTerminal",
     .boards = {{.bus = 1,
                 .ports = {1},
                 .serial = "\x1b[2J",
                 .product = "Ramp\xc2\x9b"
                            "31m"}},
     .out = "  PORT  SERIAL   ACCESS  NODE                  PRODUCT\n"
            "* 1-1   \\x1B[2J  yes     /dev/bus/usb/001/002  Ramp\\xC2\\x9B31m\n"},
};

// Joins the fixture's helpers and clean-up with one row of kListCases, which GetParam returns.
class DacctlList : public DacctlUsb, public testing::WithParamInterface<ListCase> {};

TEST_P(DacctlList, ShowsTheBoardsAndTheOneInUse)
{
    for (const PlugOptions &board : GetParam().boards)
        Bus().Plug(board);
    const process::Result result = Dacctl({"list"});
    // Finding no board is an answer, not a failure: list exits 0 then too.
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // The whole output is compared, so the column widths and the spaces between them count.
    EXPECT_EQ(result.out, GetParam().out);
}

// Names the tests after their cases, as in Boards/DacctlList.ShowsTheBoardsAndTheOneInUse/NoBoard,
// instead of by number.
INSTANTIATE_TEST_SUITE_P(Boards, DacctlList, testing::ValuesIn(kListCases),
                         [](const auto &info) { return info.param.name; });

TEST_F(DacctlUsb, ListJsonHasOneObjectABoardWithItsKeys)
{
    // Plugged first but expected on the second line, since its port sorts after 1-3.
    Bus().Plug(kB2);
    // Empty texts, which the record must give as null and not as "".
    Bus().Plug({.bus = 1, .ports = {3}, .serial = "", .product = ""});
    const process::Result result = Dacctl({"list", "--json"});
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const auto lines = Lines(result.out);
    // An ASSERT, as lines[0] and lines[1] are used below.
    ASSERT_EQ(lines.size(), 2u) << result.out;
    // In the order they are printed, which is checked along with the names.
    const std::vector<std::string> keys = {"usb_id",  "port",     "node",  "serial",
                                           "product", "may_open", "chosen"};
    for (const std::string &line : lines) {
        // ordered_json keeps the keys as the line has them; plain json sorts them, so it could not
        // show their order.
        const auto record = nlohmann::ordered_json::parse(line);
        std::vector<std::string> seen;
        for (const auto &item : record.items())
            seen.push_back(item.key());
        EXPECT_EQ(seen, keys) << line;
    }
    // Here plain json serves: only the keys' values are compared, and the layout of the expected
    // text does not matter.
    EXPECT_EQ(nlohmann::json::parse(lines[0]),
              nlohmann::json::parse(R"({"usb_id": "1209:0001", "port": "1-3",
                  "node": "/dev/bus/usb/001/002", "serial": null, "product": null,
                  "may_open": true, "chosen": true})"));
    EXPECT_EQ(nlohmann::json::parse(lines[1]),
              nlohmann::json::parse(R"({"usb_id": "1209:0001", "port": "2-1",
                  "node": "/dev/bus/usb/002/002", "serial": "B2", "product": "Ramp board",
                  "may_open": true, "chosen": false})"));
}

TEST_F(DacctlUsb, ListRefusesMalformedSettingsNamingThem)
{
    Bus().Plug(kA1);
    // Five digits where four are the most: the value is refused though it would be 1 as a number.
    // The message names the variable, so the user knows which setting to mend.
    usbtest::SettingsFolder::SetBoardVariable("1209:00001");
    const process::Result result = Dacctl({"list"});
    // 2 is for settings that cannot be read; a request that fails exits with 1.
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.err, "dacctl: list: DACBENCH_BOARD: product ID '00001' is not 1 to 4 "
                          "hexadecimal digits.\n");
}

// ---- doctor ---------------------------------------------------------------------

// The verdicts of the checks in order: settings, boards, chosen, device
// node, udev rule, seat, test request.
struct DoctorCase {
    const char *name;
    // Runs in the test's body, before doctor does, and lays out files, environment and boards
    // through the fixture.
    std::function<void(DacctlUsb &)> setUp;
    // The first word of each line doctor prints, joined by single spaces.
    const char *verdicts;
    // Pieces of the output, found anywhere in it. One that ends in a newline also shows that
    // nothing follows on its line.
    std::vector<std::string> says; // what the output holds, each on some line
    int exitStatus;
    friend void PrintTo(const DoctorCase &c, std::ostream *os) { *os << c.name; }
};

// A check that depends on a failed one is skipped, not failed: with no board there is nothing to
// choose and no node to open. The udev rule and the seat do not depend on a board and are still
// judged, and the test request is made in every case, so its line gives the error a real request
// would meet.
const DoctorCase kDoctorCases[] = {
    {.name = "OneBoardWithItsRuleAtTheSeat",
     .setUp =
         [](DacctlUsb &t) {
             // 60 sorts before 73-seat-late.rules, so the tag comes in time; the case with 80
             // below shows the other side.
             t.InstallRule("60-dacbench.rules");
             t.SitAtSeat();
             usbtest::TheBus().Plug(kA1);
         },
     .verdicts = "ok ok ok ok ok ok ok",
     .says = {"ok    settings: built-in (no DACBENCH_BOARD, no board.conf): USB ID 1209:0001, any "
              "serial number, timeout 1000 ms",
              "ok    boards: 1 with USB ID 1209:0001: 1-3 (serial A1)",
              "ok    chosen: 1-3 (serial A1): the only one\n",
              "ok    device node: /dev/bus/usb/001/002 opens for reading and writing",
              "ok    udev rule: etc/udev/rules.d/60-dacbench.rules:11 tags USB ID 1209:0001 for "
              "uaccess",
              " are the active user at seat0",
              "ok    test request: status read of channel 0: 0: Success (0 bytes)"},
     .exitStatus = 0},
    {.name = "TwoBoardsTheLowestPortChosen",
     .setUp =
         [](DacctlUsb &t) {
             t.InstallRule("60-dacbench.rules");
             t.SitAtSeat();
             // B2 first, so that choosing 1-3 can only come from the ports.
             usbtest::TheBus().Plug(kB2);
             usbtest::TheBus().Plug(kA1);
         },
     .verdicts = "ok ok ok ok ok ok ok",
     .says = {"boards: 2 with USB ID 1209:0001: 1-3 (serial A1), 2-1 (serial B2)",
              "chosen: 1-3 (serial A1): the lowest bus and port path of 2; set a serial number "
              "to choose another"},
     .exitStatus = 0},
    {.name = "TwoBoardsTheConfiguredSerialChosen",
     .setUp =
         [](DacctlUsb &t) {
             // Picks B2, which neither the lowest port nor the order of plugging would choose, and
             // a timeout other than the built-in 1000 ms, so that both values are seen to come
             // from the file.
             t.Folder().WriteUserFile("usb-id = 1209:0001\nserial = B2\ntimeout-ms = 250\n");
             t.InstallRule("60-dacbench.rules");
             t.SitAtSeat();
             usbtest::TheBus().Plug(kA1);
             usbtest::TheBus().Plug(kB2);
         },
     .verdicts = "ok ok ok ok ok ok ok",
     .says = {"dacbench/board.conf: USB ID 1209:0001, serial B2, timeout 250 ms",
              "chosen: 2-1 (serial B2): its serial number, as configured",
              "device node: /dev/bus/usb/002/002 opens"},
     .exitStatus = 0},
    {.name = "NoBoard",
     .setUp =
         [](DacctlUsb &t) {
             // With the rule and the seat in place, the missing board is the only thing left to
             // fail, and the remedy must name it.
             t.InstallRule("60-dacbench.rules");
             t.SitAtSeat();
         },
     .verdicts = "ok FAIL skip skip ok ok FAIL",
     .says = {"FAIL  boards: none with USB ID 1209:0001 is attached; to fix: attach the board",
              "FAIL  test request: status read of channel 0: 19: No such device; to fix: attach "
              "the board"},
     .exitStatus = 1},
    {.name = "ASerialNoBoardHas",
     .setUp =
         [](DacctlUsb &t) {
             // The serial number follows the IDs after a slash. C3 belongs to neither board below.
             usbtest::SettingsFolder::SetBoardVariable("1209:0001/C3");
             t.InstallRule("60-dacbench.rules");
             t.SitAtSeat();
             usbtest::TheBus().Plug(kA1);
             // Has no serial number, and so appears as "none" in the list of theirs.
             usbtest::TheBus().Plug({.bus = 1, .ports = {4}});
         },
     .verdicts = "ok ok FAIL skip ok ok FAIL",
     .says = {"FAIL  chosen: no board has serial C3 (theirs: A1, none); to fix: set the serial "
              "number of the board you mean"},
     .exitStatus = 1},
    {.name = "ANodeThatMayNotBeOpenedWithoutARule",
     .setUp =
         [](DacctlUsb &t) {
             // At the seat but with no rule installed, so the failure is laid to the rule and not
             // to the seat.
             t.SitAtSeat();
             usbtest::TheBus().Plug({.bus = 1, .ports = {1}, .serial = "A1", .mayOpen = false});
         },
     .verdicts = "ok ok ok FAIL FAIL ok FAIL",
     .says = {"FAIL  device node: /dev/bus/usb/001/002 cannot be opened: 13: Permission denied "
              "(this user has no permission); to fix: give yourself access with a udev rule",
              "FAIL  udev rule: none in etc/udev/rules.d, run/udev/rules.d, lib/udev/rules.d, "
              "usr/lib/udev/rules.d names USB ID 1209:0001; to fix: dacctl udev-rule prints a "
              "rule for these IDs",
              "FAIL  test request: status read of channel 0: 13: Permission denied"},
     .exitStatus = 1},
    {.name = "ARuleTooLateAndNoSeat",
     .setUp =
         [](DacctlUsb &t) {
             // The same rule under a later name: it is found and it matches, yet fails for the
             // place its file takes in the order. No seat is written either, so run/systemd/seats
             // does not exist and logind counts as not running.
             t.InstallRule("80-dacbench.rules");
             usbtest::TheBus().Plug({.bus = 1, .ports = {1}, .mayOpen = false});
         },
     .verdicts = "ok ok ok FAIL FAIL FAIL FAIL",
     .says = {"udev rule: etc/udev/rules.d/80-dacbench.rules:11 tags USB ID 1209:0001 for uaccess "
              "too late: its file sorts after 73-seat-late.rules; to fix: rename the file",
              "FAIL  seat: logind is not running (no run/systemd/seats): uaccess gives the board "
              "to no one; to fix: use a group rule: dacctl udev-rule --group plugdev"},
     .exitStatus = 1},
    {.name = "AGroupRuleNeedsNoSeat",
     .setUp =
         [](DacctlUsb &t) {
             // The effective group is one this user is in on whatever machine the test runs, which
             // a fixed name such as plugdev might not be.
             t.InstallRule("60-dacbench.rules", {"--group", getgrgid(getegid())->gr_name});
             // SitAtSeat is left out on purpose: access by group holds without a seat, so that
             // check is skipped rather than failed.
             usbtest::TheBus().Plug(kA1);
         },
     .verdicts = "ok ok ok ok ok skip ok",
     .says = {"which you are in",
              "skip  seat: not needed: the udev rule does not depend on the seat"},
     .exitStatus = 0},
    {.name = "MalformedSettings",
     .setUp =
         [](DacctlUsb &t) {
             // The bad key is on the second line, the 2 in board.conf:2. Without settings there
             // are no IDs to look for, so the checks of boards, node and rule are skipped though a
             // board is attached.
             t.Folder().WriteSystemFile("usb-id = 1209:0001\ncolour = blue\n");
             t.SitAtSeat();
             usbtest::TheBus().Plug(kA1);
         },
     .verdicts = "FAIL skip skip skip skip ok FAIL",
     .says = {"FAIL  settings: etc/dacbench/board.conf:2: unknown key 'colour'; the keys are "
              "usb-id, serial, timeout-ms and status_layout; to fix: mend the setting",
              "FAIL  test request: status read of channel 0: 22: Invalid argument"},
     .exitStatus = 1},
    // usbip attach puts a remote board below USB/IP's virtual host controller.
    {.name = "ABoardAttachedOverUsbIp",
     .setUp =
         [](DacctlUsb &t) {
             t.InstallRule("60-dacbench.rules");
             t.SitAtSeat();
             // The controller's path is what gives the board away: doctor takes vhci_hcd.0 from it
             // and adds the note to a verdict that stays ok.
             usbtest::TheBus().Plug(
                 {.bus = 3, .ports = {1}, .controller = "platform/vhci_hcd.0", .serial = "A1"});
         },
     .verdicts = "ok ok ok ok ok ok ok",
     .says = {"ok    chosen: 3-1 (serial A1): the only one; attached over USB/IP, through "
              "vhci_hcd.0 (usbip port says from where): its requests cross the network\n"},
     .exitStatus = 0},
    // What doctor reads of the system's files, it reads as the settings
    // reader does: a rules file too large is named, a FIFO among the seats
    // is passed over (opened, it would have waited for a writer for good).
    {.name = "ARulesFileTooLargeIsNamedAndAFifoSeatPassedOver",
     .setUp =
         [](DacctlUsb &t) {
             t.InstallRule("60-dacbench.rules");
             // 5 << 20 is 5242880 bytes, above the limit of 4194304 that the message gives. The
             // check stays ok, because the rule was found in another file; the file left out is
             // only mentioned.
             t.Folder().WriteFile("etc/udev/rules.d/99-huge.rules",
                                  std::string(5 << 20, '#')); // more than doctor reads
             // Written before the FIFO is made: mkfifo creates no folders, and this call brings
             // run/systemd/seats into being.
             t.Folder().WriteFile("run/systemd/seats/seat1",
                                  "ACTIVE_UID=" + std::to_string(getuid()) + "\n");
             // The path is relative, as the test runs in the settings folder. seat0 is the FIFO,
             // so doctor has to get past it to find the user at seat1.
             ASSERT_EQ(mkfifo("run/systemd/seats/seat0", 0600), 0) << std::strerror(errno);
             usbtest::TheBus().Plug(kA1);
         },
     .verdicts = "ok ok ok ok ok ok ok",
     .says = {"ok    udev rule: etc/udev/rules.d/60-dacbench.rules:11 tags USB ID 1209:0001 for "
              "uaccess; not read: etc/udev/rules.d/99-huge.rules: larger than 4194304 bytes\n",
              " are the active user at seat1"},
     .exitStatus = 0},
    // Root opens any device node: a missing rule or seat is not why it fails.
    {.name = "RootWithNoBoardNeedsNoRuleOrSeat",
     .setUp = [](DacctlUsb &) { DacctlUsb::AsRoot(); },
     .verdicts = "ok FAIL skip skip skip skip FAIL",
     .says = {"skip  udev rule: not needed: root opens the device node without one",
              "skip  seat: not needed: root opens the device node at any seat"},
     .exitStatus = 1},
    {.name = "RootWithABoard",
     .setUp =
         [](DacctlUsb &) {
             // Neither a rule nor a seat is laid out, so a check that did not take root into
             // account would fail here instead of being skipped.
             DacctlUsb::AsRoot();
             usbtest::TheBus().Plug(kA1);
         },
     .verdicts = "ok ok ok ok skip skip ok",
     .says = {"ok    device node: /dev/bus/usb/001/002 opens for reading and writing"},
     .exitStatus = 0},
};

class DacctlDoctor : public DacctlUsb, public testing::WithParamInterface<DoctorCase> {};

TEST_P(DacctlDoctor, ChecksEachStepAndSaysWhatToDo)
{
    const DoctorCase &c = GetParam();
    c.setUp(*this);
    const process::Result result = Dacctl({"doctor"});
    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.out << result.err;
    // Findings go to standard output, failed ones too; standard error stays empty even when the
    // exit status is 1.
    EXPECT_EQ(result.err, "");

    std::string verdicts;
    // "FAIL  boards: none ..." gives FAIL. Every line adds a word, so a missing or extra line
    // makes the comparison fail as well.
    for (const std::string &line : Lines(result.out))
        verdicts += (verdicts.empty() ? "" : " ") + line.substr(0, line.find(' '));
    EXPECT_EQ(verdicts, c.verdicts) << result.out;
    // The whole output goes into the message, as the piece alone would not show what doctor said
    // instead.
    for (const std::string &says : c.says)
        EXPECT_NE(result.out.find(says), std::string::npos) << "no \"" << says << "\" in\n"
                                                            << result.out;
}

INSTANTIATE_TEST_SUITE_P(Benches, DacctlDoctor, testing::ValuesIn(kDoctorCases),
                         [](const auto &info) { return info.param.name; });

TEST_F(DacctlUsb, DoctorJsonHasOneObjectACheck)
{
    // No rule and no seat are laid out, and the exit status is not looked at: this case is about
    // the form of the records, not the verdicts.
    Bus().Plug(kA1);
    const process::Result result = Dacctl({"doctor", "--json"});
    const auto lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 7u) << result.out;
    std::vector<std::string> checks;
    for (const std::string &line : lines) {
        // at() throws when a key is missing, and GoogleTest reports that as a failure of this
        // test.
        const auto record = nlohmann::ordered_json::parse(line);
        checks.push_back(record.at("check"));
        EXPECT_EQ(record.size(), 4u) << line; // check, result, finding, remedy
        // Holds both ways: a failed check must offer a remedy, and one that is ok or skipped must
        // have null there. The JSON has "fail" in lower case where the text prints FAIL.
        EXPECT_EQ(record.at("remedy").is_null(), record.at("result") != "fail") << line;
    }
    // The same seven checks in the same order as the lines of the plain output, whatever each one
    // found.
    EXPECT_EQ(checks, (std::vector<std::string>{"settings", "boards", "chosen", "device node",
                                                "udev rule", "seat", "test request"}));
}

} // namespace
