// The USB board's settings: DACBENCH_BOARD and board.conf read as the
// outside input they are, the order of the sources, and files that are odd.
// (Which board then answers is tests/usb's part.)
#include "BoardSettings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

using namespace dacbench;

namespace {

using usb::BoardSettings;

// The fallback handed to the parsers and to ReadSettings throughout these tests. A setting that a
// text leaves out is expected to keep its value from here: "serial = a#b" changes the serial and
// still gives 0x1209:0x0001 and 1000 ms.
const BoardSettings kBuiltIn{.id = {0x1209, 0x0001}, .timeoutMs = 1000};

// Spells out the settings a row expects. The default serial and timeout repeat those of kBuiltIn,
// so a row names only what its text changes; if kBuiltIn's timeout changes, the default here has
// to change with it, or rows that leave the timeout out will fail.
BoardSettings With(std::uint16_t vendor, std::uint16_t product, std::string serial = "",
                   unsigned timeoutMs = 1000)
{
    return {.id = {vendor, product}, .serial = std::move(serial), .timeoutMs = timeoutMs};
}

// One text and what it reads as: settings, or the message.
struct Case {
    std::string text;
    // Empty in a row that expects an error: Check then compares the message alone and says nothing
    // about the settings that come back with it.
    std::optional<BoardSettings> settings;
    // Left out, and so empty, in a row that should read. Check compares it there too, so such a
    // row also asserts that no message was given.
    std::string error;
};

void Check(const usb::SettingsReading &reading, const Case &c)
{
    EXPECT_EQ(reading.error, c.error);
    if (c.settings) {
        EXPECT_EQ(reading.settings, *c.settings);
    }
}

TEST(BoardVariable, ReadsIdsAndSerial)
{
    // The serial is split off at the first slash before the colon is looked for, so in
    // "12090001/1:2" the colon behind the slash does not count. The IDs are then split at the
    // first colon, which leaves '0001:2' as the product ID of "1209:0001:2". Digits may be of
    // either case and fewer than four: "b2" reads as 0x00B2. The prefix "1209:0001/" is 10
    // characters, so 1015 more make 1025, one over the limit, while the 1014 used after the loop
    // make exactly 1024.
    const Case cases[] = {
        {"1209:0001", kBuiltIn},
        {"ABCD:b2", With(0xABCD, 0x00B2)},
        {"0:0", With(0, 0)},
        {"1209:0002/SN 42/x", With(0x1209, 2, "SN 42/x")}, // all after the first slash
        {"12345:0001", {}, "DACBENCH_BOARD: vendor ID '12345' is not 1 to 4 hexadecimal digits"},
        {":0001", {}, "DACBENCH_BOARD: vendor ID '' is not 1 to 4 hexadecimal digits"},
        {"1209:", {}, "DACBENCH_BOARD: product ID '' is not 1 to 4 hexadecimal digits"},
        {"0x1209:0001", {}, "DACBENCH_BOARD: vendor ID '0x1209' is not 1 to 4 hexadecimal digits"},
        {"-1:1", {}, "DACBENCH_BOARD: vendor ID '-1' is not 1 to 4 hexadecimal digits"},
        {"+1:1", {}, "DACBENCH_BOARD: vendor ID '+1' is not 1 to 4 hexadecimal digits"},
        {" 1209:0001", {}, "DACBENCH_BOARD: vendor ID ' 1209' is not 1 to 4 hexadecimal digits"},
        {"1209:0001:2", {}, "DACBENCH_BOARD: product ID '0001:2' is not 1 to 4 hexadecimal digits"},
        {"12090001/1:2",
         {},
         "DACBENCH_BOARD: '12090001' has no colon; expected vvvv:pppp or vvvv:pppp/SERIAL"},
        {"1209:0001/", {}, "DACBENCH_BOARD: the serial number after '/' is empty"},
        {"1209:0001/\x1b[2J", {}, "DACBENCH_BOARD: holds a control character"},
        {"1209:0001/" + std::string(1015, 'S'), {}, "DACBENCH_BOARD: longer than 1024 characters"},
    };
    for (const Case &c : cases) {
        // Puts the row's text into any failure message, as the rows share the same checks.
        SCOPED_TRACE(c.text);
        Check(usb::ParseBoardVariable(c.text, kBuiltIn), c);
    }
    // The longest that is read.
    EXPECT_TRUE(usb::ParseBoardVariable("1209:0001/" + std::string(1014, 'S'), kBuiltIn).Ok());
}

TEST(BoardConfFile, ReadsKeysCommentsAndBlanks)
{
    const Case cases[] = {
        {"", kBuiltIn},
        {"# nothing set\n\n   # an indented comment\n\t\n", kBuiltIn},
        {"usb-id=1209:0002", With(0x1209, 2)}, // no blanks, no final newline
        {"  usb-id  =  abcd:00B2  \r\nserial = X1\r\n", With(0xABCD, 0xB2, "X1")},
        {"\tserial\t=\tAB 12 \n", With(0x1209, 1, "AB 12")},
        {"serial = a#b\n", With(0x1209, 1, "a#b")}, // '#' starts a comment only at the start
        {"serial = a = b\n", With(0x1209, 1, "a = b")},
        {"timeout-ms = 250\nserial = Q\nusb-id = 1:2\n", With(1, 2, "Q", 250)},
        {"timeout-ms = 60000\n", With(0x1209, 1, "", 60000)},
        // A byte order mark, as editors on Windows write one, starts the file.
        {"\xEF\xBB\xBFusb-id = 1209:0002\r\n", With(0x1209, 2)},
        {"\xEF\xBB\xBF", kBuiltIn},

        {"usb-id = 1209:0001 # bench 2\n",
         {},
         "board.conf:1: product ID '0001 # bench 2' is not 1 to 4 hexadecimal digits"},
        {"usb-id = 12090001\n", {}, "board.conf:1: '12090001' has no colon; expected vvvv:pppp"},
        {"usb-id = 1209:0001/SN\n",
         {},
         "board.conf:1: product ID '0001/SN' is not 1 to 4 hexadecimal digits"},
        {"# bench\nserial =  \n", {}, "board.conf:2: serial is empty"},
        {"Serial = A\n",
         {},
         "board.conf:1: unknown key 'Serial'; the keys are usb-id, serial, timeout-ms and "
         "status_layout"},
        {"= 5\n",
         {},
         "board.conf:1: unknown key ''; the keys are usb-id, serial, timeout-ms and "
         "status_layout"},
        {"usb-id\n", {}, "board.conf:1: expected key = value"},
        {"serial = A\n\nserial = B\n", {}, "board.conf:3: serial is set twice (first on line 1)"},
        {"timeout-ms = 0\n",
         {},
         "board.conf:1: timeout-ms '0' is not a whole number of milliseconds from 1 to 60000"},
        {"timeout-ms = 60001\n",
         {},
         "board.conf:1: timeout-ms '60001' is not a whole number of milliseconds from 1 to 60000"},
        {"timeout-ms = -5\n",
         {},
         "board.conf:1: timeout-ms '-5' is not a whole number of milliseconds from 1 to 60000"},
        {"timeout-ms = 1e3\n",
         {},
         "board.conf:1: timeout-ms '1e3' is not a whole number of milliseconds from 1 to 60000"},
        {"timeout-ms = 99999999999999999999\n",
         {},
         "board.conf:1: timeout-ms '99999999999999999999' is not a whole number of milliseconds "
         "from 1 to 60000"},
        {"serial = a\x1b]0;title\x07\n", {}, "board.conf:1: control character in the line"},
        {"serial = A\n\xEF\xBB\xBFserial = B\n",
         {},
         "board.conf:2: unknown key '\xEF\xBB\xBFserial'; the keys are usb-id, serial, "
         "timeout-ms and status_layout"},
        {std::string("serial = a\0b\n", 13), {}, "board.conf:1: control character in the line"},
        {"# fine\n" + std::string(1025, '#') + "\n",
         {},
         "board.conf:2: line longer than 1024 characters"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Check(usb::ParseSettingsFile(c.text, "board.conf", kBuiltIn), c);
    }
}

TEST(BoardConfFile, NamesTheStatusLayoutBesideIt)
{
    // Expected settings that differ from the built-in ones in the layout path alone.
    const auto layout = [](std::string path) {
        BoardSettings settings = kBuiltIn;
        settings.statusLayout = std::move(path);
        return settings;
    };
    // The path decides where a relative layout is looked for: "fw2.json" named in
    // /etc/dacbench/board.conf becomes /etc/dacbench/fw2.json. An absolute layout path stays as it
    // is, and so does a relative one when the settings path has no folder part. Only the text is
    // parsed, so none of these paths has to exist.
    const struct {
        std::string text;
        std::string path;
        std::optional<BoardSettings> settings;
        std::string error = {};
    } cases[] = {
        {"status_layout = fw2.json\n", "/etc/dacbench/board.conf",
         layout("/etc/dacbench/fw2.json")},
        {"status_layout = layouts/fw 2.json\n", "/home/ana/.config/dacbench/board.conf",
         layout("/home/ana/.config/dacbench/layouts/fw 2.json")},
        {"status_layout = /opt/fw2.json\n", "/etc/dacbench/board.conf", layout("/opt/fw2.json")},
        {"status_layout = fw2.json\n", "board.conf", layout("fw2.json")},
        {"status_layout =\n", "board.conf", {}, "board.conf:1: status_layout is empty"},
        {"status_layout = a\nstatus_layout = b\n",
         "board.conf",
         {},
         "board.conf:2: status_layout is set twice (first on line 1)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Turns the row into a Case, leaving the path out, so that Check serves this table as
        // well.
        Check(usb::ParseSettingsFile(c.text, c.path, kBuiltIn),
              {.text = c.text, .settings = c.settings, .error = c.error});
    }
}

TEST(BoardSettingsSources, FromTheEnvironmentValues)
{
    // The inputs are pointers because a null one stands for an unset variable, which the rows keep
    // apart from an empty one even where both give the same result.
    struct Row {
        const char *board, *xdg, *home;
        std::optional<std::string> variable;
        std::string userFile;
    };
    // An XDG folder counts only if it is set, not empty and absolute; otherwise the path is built
    // from the home folder with /.config added. With neither to use, the user file's path is
    // empty.
    const Row rows[] = {
        {"1:2", "/x", "/h", "1:2", "/x/dacbench/board.conf"},
        {nullptr, "/x", "/h", std::nullopt, "/x/dacbench/board.conf"},
        {"", nullptr, "/h", std::nullopt, "/h/.config/dacbench/board.conf"}, // empty is unset
        {nullptr, "", "/h", std::nullopt, "/h/.config/dacbench/board.conf"},
        {nullptr, "relative", "/h", std::nullopt, "/h/.config/dacbench/board.conf"},
        {nullptr, nullptr, nullptr, std::nullopt, ""}, // nowhere to look
        {nullptr, nullptr, "", std::nullopt, ""},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.board ? r.board : "(unset)") + " " +
                     (r.xdg ? r.xdg : "(unset)") + " " + (r.home ? r.home : "(unset)"));
        // The values are passed in as arguments, so the rows need not change the environment of
        // the test process.
        const auto sources = usb::SettingsSources::For(r.board, r.xdg, r.home, "/etc/b.conf");
        EXPECT_EQ(sources.variable, r.variable);
        EXPECT_EQ(sources.userFile, r.userFile);
        EXPECT_EQ(sources.systemFile, "/etc/b.conf");
    }
}

// Files as they are found on disk.
class BoardSettingsFiles : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the folder's final name over the X's in place, so it needs a writable
        // buffer, and root_ can be set only after the call. A failed ASSERT here keeps the test
        // body from running.
        std::string pattern = std::filesystem::temp_directory_path() / "boardsettings-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // The variable stays unset, so reading goes on to the files until a test sets it. Neither
        // file exists yet.
        sources_ = {.userFile = root_ / "user.conf", .systemFile = root_ / "system.conf"};
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    // Replaces whatever the file held. The stream is a temporary that closes at the end of the
    // statement, so the text is on disk before the next Read(). Binary mode keeps the bytes as
    // given.
    static void Write(const std::string &path, const std::string &text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }
    // Reads afresh on each call, so a test can change the files or sources_ between two calls and
    // compare the results.
    usb::SettingsReading Read() const { return usb::ReadSettings(sources_, kBuiltIn); }

    std::filesystem::path root_;
    usb::SettingsSources sources_;
};

TEST_F(BoardSettingsFiles, FirstFileThatExistsIsRead)
{
    // The sources are added from the weakest to the strongest and the earlier ones are left in
    // place, so each step shows the new one winning: built-in, system file, user file, variable.
    EXPECT_EQ(Read().source, "built-in");
    EXPECT_EQ(Read().settings, kBuiltIn);

    Write(sources_.systemFile, "serial = S\n");
    EXPECT_EQ(Read().source, sources_.systemFile);
    EXPECT_EQ(Read().settings.serial, "S");

    Write(sources_.userFile, "serial = U\n");
    EXPECT_EQ(Read().source, sources_.userFile);
    EXPECT_EQ(Read().settings.serial, "U");

    sources_.variable = "1209:0001/V";
    EXPECT_EQ(Read().source, "DACBENCH_BOARD");
    EXPECT_EQ(Read().settings.serial, "V");
}

// Only a path where nothing at all exists is no file: whatever else stands in
// the way is an error, so that requests never go to the built-in IDs' board
// while a bench's own settings are out of reach.
TEST_F(BoardSettingsFiles, OnlyAPathWhereNothingExistsIsNoFile)
{
    // The folder "unmounted" is never created, so a link to it, or to a path inside it, leads
    // nowhere.
    const std::filesystem::path missing = root_ / "unmounted" / "board.conf";
    const struct {
        const char *what;
        // Builds the row's obstacle inside root_, which the loop has just emptied.
        std::function<void()> layOut;
        std::string userFile;
        std::string error; // empty: no file, the built-in settings
    } cases[] = {
        {"no file", [] {}, root_ / "user.conf", ""},
        {"no folder", [] {}, root_ / "dacbench" / "board.conf", ""},
        {"a link to a file that is not there",
         [&] { std::filesystem::create_symlink(missing, root_ / "user.conf"); },
         root_ / "user.conf",
         (root_ / "user.conf").string() + ": it is a symbolic link to something that is not there"},
        {"a folder that is a link to a folder that is not there",
         [&] {
             std::filesystem::create_directory_symlink(root_ / "unmounted", root_ / "dacbench");
         },
         root_ / "dacbench" / "board.conf",
         (root_ / "dacbench" / "board.conf").string() + ": " + (root_ / "dacbench").string() +
             " is a symbolic link to something that is not there"},
        {"XDG_CONFIG_HOME at a file", [&] { Write(root_ / "config", ""); },
         root_ / "config" / "dacbench" / "board.conf",
         (root_ / "config" / "dacbench" / "board.conf").string() + ": " +
             (root_ / "config").string() + " is not a folder"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the links and files of the row before, so that each row meets only its own
        // obstacle.
        std::filesystem::remove_all(root_);
        std::filesystem::create_directory(root_);
        c.layOut();
        sources_.userFile = c.userFile;
        const usb::SettingsReading reading = Read();
        EXPECT_EQ(reading.error, c.error);
        if (c.error.empty()) {
            // The system file does not exist in these rows either, so passing over the user file
            // must end at the built-in settings.
            EXPECT_EQ(reading.source, "built-in");
        }
    }
}

TEST_F(BoardSettingsFiles, WhatIsNotARegularFileIsAnError)
{
    std::filesystem::create_directory(sources_.userFile);
    EXPECT_EQ(Read().error, sources_.userFile + ": not a regular file");

    // A FIFO would block a reader that waited for a writer; this one does not.
    std::filesystem::remove(sources_.userFile);
    // mkfifo fails on a name that is taken, so the folder made above has to be removed first.
    ASSERT_EQ(mkfifo(sources_.userFile.c_str(), 0600), 0);
    EXPECT_EQ(Read().error, sources_.userFile + ": not a regular file");
}

TEST_F(BoardSettingsFiles, OversizedFileIsAnError)
{
    // Newlines alone are valid blank lines, far below the line limit, so only the file's size can
    // decide the result. Exactly the limit still reads; one byte more does not.
    Write(sources_.userFile, std::string(usb::kMaxSettingsFile, '\n'));
    EXPECT_TRUE(Read().Ok());
    Write(sources_.userFile, std::string(usb::kMaxSettingsFile + 1, '\n'));
    EXPECT_EQ(Read().error, sources_.userFile + ": larger than 65536 bytes");
}

} // namespace
