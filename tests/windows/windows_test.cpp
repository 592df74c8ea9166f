// What differs on Windows, run under wine: statuses are Windows error codes
// in the system's words, the settings come from %APPDATA% and %PROGRAMDATA%,
// the simulated board is shared between processes through a named mapping
// and mutex, and dacctl.exe and dacctl-sim.exe work end to end as programs.
#include "BoardSettings.h"
#include "BoardStatus.h"
#include "ByteText.h"
#include "C6Protocol.h"
#include "SimBoard.h"
#include "StatusBlock.h"
#include "SystemText.h"
#include "Text.h"
#include "UsbDiscovery.h"

#include <gtest/gtest.h>
#include <libusb.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace dacbench;

namespace {

namespace fs = std::filesystem;
namespace status = c6::status;

// ---- running a program, as a user at a console does ----------------------------

struct Outcome {
    DWORD exitStatus = 0;
    std::string out;
    std::string err;
};

std::string ReadBytes(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What a program wrote as text: its lines end in CRLF on Windows, read here
// as LF.
std::string ReadText(const fs::path &file)
{
    std::string text = ReadBytes(file);
    for (auto at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
        text.erase(at, 1);
    return text;
}

// A folder of one test's own, removed with what is in it.
class Scratch {
public:
    explicit Scratch(const std::string &name)
        : path_(fs::temp_directory_path() /
                ("dacbench-" + name + "-" + std::to_string(GetCurrentProcessId())))
    {
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~Scratch()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path &Path() const { return path_; }

private:
    fs::path path_;
};

// An environment variable of this process (and so of the programs it starts)
// set, or removed, for as long as this lives.
class Variable {
public:
    Variable(const wchar_t *name, std::optional<std::wstring> value) : name_(name)
    {
        if (const wchar_t *old = _wgetenv(name))
            old_ = old;
        _wputenv_s(name, value ? value->c_str() : L"");
    }
    ~Variable() { _wputenv_s(name_.c_str(), old_ ? old_->c_str() : L""); }

private:
    std::wstring name_;
    std::optional<std::wstring> old_;
};

// The build's programs lie beside the tests.
fs::path ProgramsFolder()
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return fs::path(self).parent_path();
}

HANDLE InheritedFile(const fs::path &path, DWORD access, DWORD creation)
{
    SECURITY_ATTRIBUTES inherit{.nLength = sizeof inherit, .bInheritHandle = TRUE};
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, creation,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A program of the build, started with `args` and `input` on its standard
// input; its output lands in files of `scratch`.
class Program {
public:
    Program(const std::string &name, const std::wstring &args, const Scratch &scratch,
            const std::string &input = {})
        : out_(scratch.Path() / (name + "-" + std::to_string(count_) + ".out")),
          err_(scratch.Path() / (name + "-" + std::to_string(count_) + ".err"))
    {
        const fs::path in = scratch.Path() / (name + "-" + std::to_string(count_++) + ".in");
        std::ofstream(in, std::ios::binary) << input;
        const HANDLE stdinFile = InheritedFile(in, GENERIC_READ, OPEN_EXISTING);
        const HANDLE stdoutFile = InheritedFile(out_, GENERIC_WRITE, CREATE_ALWAYS);
        const HANDLE stderrFile = InheritedFile(err_, GENERIC_WRITE, CREATE_ALWAYS);
        STARTUPINFOW startup{.cb = sizeof startup,
                             .dwFlags = STARTF_USESTDHANDLES,
                             .hStdInput = stdinFile,
                             .hStdOutput = stdoutFile,
                             .hStdError = stderrFile};
        const fs::path exe = ProgramsFolder() / (name + ".exe");
        std::wstring line = L"\"" + exe.wstring() + L"\" " + args;
        PROCESS_INFORMATION process{};
        started_ = CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                  nullptr, &startup, &process);
        CloseHandle(stdinFile);
        CloseHandle(stdoutFile);
        CloseHandle(stderrFile);
        if (started_) {
            CloseHandle(process.hThread);
            process_ = process.hProcess;
        }
    }
    ~Program()
    {
        if (process_ != nullptr) {
            Wait();
            CloseHandle(process_);
        }
    }

    bool Running() const
    {
        return process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
    }

    Outcome Wait()
    {
        if (!started_)
            return {.exitStatus = 9999, .err = "could not be started"};
        WaitForSingleObject(process_, INFINITE);
        DWORD exitStatus = 0;
        GetExitCodeProcess(process_, &exitStatus);
        return {.exitStatus = exitStatus, .out = ReadText(out_), .err = ReadText(err_)};
    }

private:
    static inline int count_ = 0;
    fs::path out_;
    fs::path err_;
    bool started_ = false;
    HANDLE process_ = nullptr;
};

Outcome RunProgram(const std::string &name, const std::wstring &args, const std::string &input = {})
{
    const Scratch scratch("run");
    Program program(name, args, scratch, input);
    return program.Wait();
}

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

c6::StatusBlock BlockOf(const std::string &line)
{
    return c6::StatusBlock::Decode(bytetext::ParseHexBytes(line));
}

// ---- statuses -------------------------------------------------------------------

// One table maps libusb's errors to Windows error codes, and the simulated
// board answers the same faults with the same codes.
TEST(WindowsStatus, LibusbErrorsAreWindowsErrorCodes)
{
    const struct {
        int error;
        std::uint32_t code;
    } cases[] = {
        {LIBUSB_ERROR_PIPE, 31},        {LIBUSB_ERROR_NO_DEVICE, 1167},
        {LIBUSB_ERROR_NOT_FOUND, 1167}, {LIBUSB_ERROR_TIMEOUT, 121},
        {LIBUSB_ERROR_ACCESS, 5},       {LIBUSB_ERROR_INVALID_PARAM, 87},
        {LIBUSB_ERROR_BUSY, 170},       {LIBUSB_ERROR_OVERFLOW, 234},
        {LIBUSB_ERROR_NO_MEM, 8},       {LIBUSB_ERROR_NOT_SUPPORTED, 50},
        {LIBUSB_ERROR_IO, 1117},        {LIBUSB_ERROR_OTHER, 1117},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(libusb_error_name(c.error));
        EXPECT_EQ(usb::StatusOf(c.error), c.code);
    }
    EXPECT_EQ(status::kStall, ERROR_GEN_FAILURE);
    EXPECT_EQ(status::kNoBoard, ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(status::kTimedOut, ERROR_SEM_TIMEOUT);
    EXPECT_EQ(status::kAccessDenied, ERROR_ACCESS_DENIED);
    EXPECT_EQ(status::kInvalid, ERROR_INVALID_PARAMETER);
}

// Every status the libraries return has the system's words, cut of the
// line break FormatMessageW ends them with.
TEST(WindowsStatus, EveryStatusHasTheSystemsWordsWithoutTheLineBreak)
{
    for (const std::uint32_t code :
         {status::kStall, status::kNoBoard, status::kTimedOut, status::kAccessDenied,
          status::kInvalid, status::kBusy, status::kOverflow, status::kNoMemory,
          status::kNotSupported, status::kIoError}) {
        SCOPED_TRACE(code);
        const std::string text = frontend::StatusText(code);
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find("Unknown error"), std::string::npos) << text;
        EXPECT_NE(text.back(), '\n');
        EXPECT_NE(text.back(), '\r');
        EXPECT_NE(text.back(), ' ');
        EXPECT_EQ(platform::SystemText(code).substr(0, text.size()), text);
    }
    EXPECT_EQ(frontend::StatusLine(1167), "1167: The device is not connected.");
}

// ---- settings from %APPDATA% and %PROGRAMDATA% ---------------------------------

TEST(WindowsSettings, TheVariableThenAppDataThenProgramData)
{
    const Scratch scratch("settings");
    const fs::path user = scratch.Path() / "Roaming";
    const fs::path system = scratch.Path() / "ProgramData";
    fs::create_directories(user / "dacbench");
    fs::create_directories(system / "dacbench");
    std::ofstream(system / "dacbench" / "board.conf") << "usb-id = 1111:2222\n";
    const Variable board(L"DACBENCH_BOARD", std::nullopt);
    const Variable appData(L"APPDATA", user.wstring());
    const Variable programData(L"PROGRAMDATA", system.wstring());

    const auto read = [] {
        return usb::ReadSettings(usb::SettingsSources::FromEnvironment(), usb::BuiltInSettings());
    };
    usb::SettingsReading reading = read();
    ASSERT_TRUE(reading.Ok()) << reading.error;
    EXPECT_EQ(reading.source, (system / "dacbench" / "board.conf").string());
    EXPECT_EQ(reading.settings.id.Text(), "1111:2222");

    // The user's file, with a byte order mark and CRLF line ends as Notepad
    // writes them, comes first.
    std::ofstream(user / "dacbench" / "board.conf", std::ios::binary)
        << "\xEF\xBB\xBF# bench 3\r\nusb-id = abcd:1234\r\nserial = S-3\r\n";
    reading = read();
    ASSERT_TRUE(reading.Ok()) << reading.error;
    EXPECT_EQ(reading.source, (user / "dacbench" / "board.conf").string());
    EXPECT_EQ(reading.settings.id.Text(), "abcd:1234");
    EXPECT_EQ(reading.settings.serial, "S-3");

    {
        const Variable set(L"DACBENCH_BOARD", L"16c0:05dc");
        reading = read();
        EXPECT_EQ(reading.source, "DACBENCH_BOARD");
        EXPECT_EQ(reading.settings.id.Text(), "16c0:05dc");
    }

    // A malformed file is an error naming it and its line, never passed over.
    std::ofstream(user / "dacbench" / "board.conf") << "usb-id = abcd\n";
    reading = read();
    EXPECT_EQ(reading.error, (user / "dacbench" / "board.conf").string() +
                                 ":1: 'abcd' has no colon; expected vvvv:pppp");
    // So is a folder where the file should be.
    fs::remove(user / "dacbench" / "board.conf");
    fs::create_directories(user / "dacbench" / "board.conf");
    reading = read();
    EXPECT_EQ(reading.error, (user / "dacbench" / "board.conf").string() + ": not a regular file");
}

TEST(WindowsSettings, OnlyAbsoluteFoldersCount)
{
    const struct {
        const char *appData;
        const char *programData;
        std::string userFile;
        std::string systemFile;
    } cases[] = {
        {"C:\\Users\\a\\AppData\\Roaming", "C:\\ProgramData",
         "C:\\Users\\a\\AppData\\Roaming\\dacbench\\board.conf",
         "C:\\ProgramData\\dacbench\\board.conf"},
        {"\\\\server\\home\\a", "D:/data", "\\\\server\\home\\a\\dacbench\\board.conf",
         "D:/data\\dacbench\\board.conf"},
        {"Roaming", "ProgramData", "", ""},
        {"", nullptr, "", ""},
        {nullptr, "C:", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.appData ? c.appData : "(unset)");
        const auto sources = usb::SettingsSources::ForWindows(nullptr, c.appData, c.programData,
                                                              usb::kSystemSettingsFile);
        EXPECT_EQ(sources.userFile, c.userFile);
        EXPECT_EQ(sources.systemFile, c.systemFile);
        EXPECT_FALSE(sources.variable);
    }
}

// ---- the simulated board, shared between processes -----------------------------

// A board of this test's own, whatever DACBENCH_SIM_BOARD the test runs with.
class SharedBoardTest : public testing::Test {
protected:
    void SetUp() override
    {
        name_ = std::string("win-") + testing::UnitTest::GetInstance()->current_test_info()->name();
        variable_.emplace(L"DACBENCH_SIM_BOARD", fs::path(name_).wstring());
        ASSERT_EQ(sim::PowerCycle(name_), 0u);
    }
    std::string name_;
    std::optional<Variable> variable_;
};

// What one program does is there for the next, and for this one.
TEST_F(SharedBoardTest, ARampLoadedByOneProgramIsThereForTheOthers)
{
    const Outcome loaded = RunProgram("dacctl-sim", L"ramp 1 --load --bias 300 --amplitude 700");
    ASSERT_EQ(loaded.exitStatus, 0u) << loaded.err;
    const Outcome read = RunProgram("dacctl-sim", L"status 1");
    ASSERT_EQ(read.exitStatus, 0u) << read.err;
    const c6::StatusBlock block = BlockOf(read.out);
    EXPECT_TRUE(block.loaded);
    EXPECT_EQ(block.ramp.Bias, 300);
    EXPECT_EQ(block.ramp.Amplitude, 700);

    const sim::SimBoard here = sim::SimBoard::Shared(name_);
    EXPECT_EQ(c6::StatusBlock::Decode(here.Status(1)).ramp.Bias, 300);
    EXPECT_EQ(here.Output(1), 300) << "a stopped channel drives its bias";
}

// Two processes changing one board at once lose none of each other's
// changes: every refusal is counted, under the named mutex.
TEST_F(SharedBoardTest, TwoProcessesAtOnceLoseNoChange)
{
    constexpr int kChildRequests = 3000;
    std::string script;
    for (int i = 0; i < kChildRequests; ++i)
        script += "start 7\n"; // no channel 7: the board refuses it, and counts it
    const Scratch scratch("two");
    Program child("dacctl-sim", L"run --keep-going", scratch, script);
    sim::SimBoard here = sim::SimBoard::Shared(name_);
    int mine = 0;
    const std::uint8_t none[1] = {};
    // As long as the other one runs, and at least a few times.
    while (child.Running() || mine < 100) {
        ASSERT_EQ(here.Write(c6::kRequestCode, c6::value::kStartDac, 7, {none, 0}), status::kStall);
        ++mine;
    }
    const Outcome outcome = child.Wait();
    EXPECT_EQ(outcome.exitStatus, 1u) << "every line failed";
    EXPECT_EQ(Lines(outcome.err).size(), static_cast<std::size_t>(kChildRequests));
    EXPECT_EQ(Lines(outcome.err).front(), "dacctl-sim: line 1: start on channel 7: 31: " +
                                              frontend::StatusText(status::kStall) +
                                              " (the board has channels 0 to 2)");
    const c6::StatusBlock block = c6::StatusBlock::Decode(here.Status(0));
    EXPECT_EQ(block.refusals, static_cast<std::uint8_t>(kChildRequests + mine));
}

// A board name that could reach outside the board's own names is refused
// before anything is made.
TEST_F(SharedBoardTest, ANameThatIsNoBoardNameIsRefused)
{
    for (const char *name : {"..\\other", "a/b", "Global\\x", ""}) {
        SCOPED_TRACE(name);
        sim::SimBoard board = sim::SimBoard::Shared(name);
        std::uint32_t received = 0;
        std::uint8_t buffer[c6::StatusBlock::kSize];
        EXPECT_EQ(board.Read(c6::kRequestCode, c6::value::kStatusRead, 0, buffer, received),
                  status::kInvalid);
    }
}

// ---- dacctl.exe and dacctl-sim.exe, end to end -----------------------------------

TEST(WindowsDacctl, WithNoBoardAStatusReadGivesTheWindowsCodeAndText)
{
    const Variable board(L"DACBENCH_BOARD", std::nullopt);
    const Outcome outcome = RunProgram("dacctl", L"status 0");
    EXPECT_EQ(outcome.exitStatus, 1u);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "dacctl: status on channel 0: 1167: The device is not connected.\n");

    const Outcome json = RunProgram("dacctl", L"--json status 0");
    EXPECT_EQ(json.exitStatus, 1u);
    EXPECT_NE(json.out.find(R"("status":1167,"status_text":"The device is not connected.")"),
              std::string::npos)
        << json.out;

    // doctor's last check: the system's sentence goes on to the remedy.
    const Outcome doctor = RunProgram("dacctl", L"doctor");
    EXPECT_EQ(doctor.exitStatus, 1u);
    const auto lines = Lines(doctor.out);
    ASSERT_FALSE(lines.empty()) << doctor.err;
    EXPECT_EQ(lines.back().rfind("FAIL  test request: status read of channel 0: 1167: The device "
                                 "is not connected; to fix: ",
                                 0),
              0u)
        << lines.back();
}

TEST(WindowsDacctl, SettingsFromAppDataAreTheLibrarysAndDoctors)
{
    const Scratch scratch("appdata");
    fs::create_directories(scratch.Path() / "dacbench");
    const Variable board(L"DACBENCH_BOARD", std::nullopt);
    const Variable appData(L"APPDATA", scratch.Path().wstring());
    const std::string file = (scratch.Path() / "dacbench" / "board.conf").string();

    std::ofstream(file) << "usb-id = abcd:1234\n";
    const Outcome list = RunProgram("dacctl", L"list");
    EXPECT_EQ(list.exitStatus, 0u) << list.err;
    EXPECT_EQ(list.out, "no board with USB ID abcd:1234 is attached\n");

    // Until a malformed file is mended, no request goes anywhere.
    std::ofstream(file) << "usb-id = abcd:1234\ncolour = blue\n";
    const Outcome refused = RunProgram("dacctl", L"start 0");
    EXPECT_EQ(refused.exitStatus, 1u);
    EXPECT_EQ(refused.err,
              "dacctl: start on channel 0: 87: " + frontend::StatusText(status::kInvalid) +
                  "; dacctl doctor says why\n");
    const Outcome doctor = RunProgram("dacctl", L"doctor");
    EXPECT_EQ(doctor.exitStatus, 1u);
    const auto lines = Lines(doctor.out);
    ASSERT_FALSE(lines.empty()) << doctor.err;
    EXPECT_EQ(lines[0].rfind("FAIL  settings: " + file +
                                 ":2: unknown key 'colour'; the keys are usb-id, serial, "
                                 "timeout-ms and status_layout",
                             0),
              0u)
        << lines[0];
}

// A trace file's capture is usbmon's, whatever the system: a refusal is
// there as Linux's -EPIPE, which Wireshark reads as a stall, not as -31.
TEST_F(SharedBoardTest, ACaptureGivesAStallAsUsbmonDoes)
{
    const Scratch scratch("capture");
    const fs::path capture = scratch.Path() / "refused.pcap";
    const Outcome outcome =
        RunProgram("dacctl-sim", L"--trace \"" + capture.wstring() + L"\" start 7");
    EXPECT_EQ(outcome.exitStatus, 1u);
    const std::string bytes = ReadBytes(capture);
    // The global header, then each packet: its record header (16 bytes,
    // the captured length at 8), then usbmon's 64 (the status at 28).
    constexpr std::size_t kGlobal = 24, kRecord = 16, kStatusAt = 28;
    ASSERT_GT(bytes.size(), kGlobal + kRecord + 12);
    const auto u32 = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value =
                value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
        return value;
    };
    const std::size_t second = kGlobal + kRecord + u32(kGlobal + 8);
    ASSERT_GE(bytes.size(), second + kRecord + kStatusAt + 4);
    EXPECT_EQ(static_cast<std::int32_t>(u32(second + kRecord + kStatusAt)), -32);
}

TEST(WindowsDacctl, UdevRuleIsForLinux)
{
    const Outcome outcome = RunProgram("dacctl", L"udev-rule");
    EXPECT_EQ(outcome.exitStatus, 2u);
    EXPECT_EQ(outcome.out, "");
    EXPECT_NE(outcome.err.find("udev rules are for Linux"), std::string::npos) << outcome.err;
}

// A script plays a ramp on the simulated board: its output moves while it
// runs, and stays at the bias once stopped.
TEST_F(SharedBoardTest, ARunPlaysARampWhoseOutputMoves)
{
    const Outcome outcome = RunProgram("dacctl-sim", L"run",
                                       "tick 1000\n"
                                       "ramp 0 --output --bias 1000 --amplitude 20000 --up 2000 "
                                       "--hold 500 --down 200\n"
                                       "status 0\n"
                                       "wait 200\n"
                                       "status 0\n"
                                       "stop 0\n"
                                       "status 0\n");
    ASSERT_EQ(outcome.exitStatus, 0u) << outcome.err;
    const auto lines = Lines(outcome.out);
    ASSERT_EQ(lines.size(), 5u) << outcome.out;
    EXPECT_EQ(lines[0], "divisor 4000 (1000 Hz)");
    const c6::StatusBlock first = BlockOf(lines[2]);
    const c6::StatusBlock later = BlockOf(lines[3]);
    const c6::StatusBlock stopped = BlockOf(lines[4]);
    EXPECT_TRUE(first.running);
    EXPECT_EQ(later.phase, c6::Phase::Up);
    EXPECT_GE(later.ticks, 150u) << "a 200 ms wait at 1 kHz";
    EXPECT_GT(later.output, first.output);
    EXPECT_FALSE(stopped.running);
    EXPECT_EQ(stopped.output, 1000);
}

} // namespace
