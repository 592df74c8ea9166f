// The program's system on Windows: the wide command line and environment,
// the console's code page and its Ctrl-C.
#include "Runtime.h"

#include "Files.h"

#include <windows.h>

#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace dacbench::platform {
namespace {

std::atomic<bool> g_ctrlC{false};
// Catchers may nest (a watch at the prompt): the handler is in the
// console's list while any lives.
std::atomic<int> g_catchers{0};

BOOL WINAPI OnControl(DWORD event)
{
    if (event != CTRL_C_EVENT)
        return FALSE; // closing the console still ends the program
    g_ctrlC = true;
    return TRUE;
}

} // namespace

std::vector<std::string> Arguments(int, char **)
{
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; wide != nullptr && i < count; ++i)
        args.push_back(Utf8Of(std::wstring_view(wide[i])));
    LocalFree(wide);
    return args;
}

std::optional<std::string> Environment(const char *name)
{
    const std::wstring wide = PathOf(name).wstring();
    const wchar_t *value = _wgetenv(wide.c_str());
    if (value == nullptr)
        return std::nullopt;
    return Utf8Of(std::wstring_view(value));
}

bool InputIsTerminal() { return _isatty(_fileno(stdin)) != 0; }

void IgnoreBrokenPipes() {}

Utf8Console::Utf8Console() : output_(GetConsoleOutputCP()), input_(GetConsoleCP())
{
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
}

Utf8Console::~Utf8Console()
{
    if (output_ != 0)
        SetConsoleOutputCP(output_);
    if (input_ != 0)
        SetConsoleCP(input_);
}

CtrlCCatcher::CtrlCCatcher()
{
    if (g_catchers++ == 0)
        SetConsoleCtrlHandler(OnControl, TRUE);
}

CtrlCCatcher::~CtrlCCatcher()
{
    if (--g_catchers == 0)
        SetConsoleCtrlHandler(OnControl, FALSE);
}
bool CtrlCCatcher::Pressed() { return g_ctrlC.load(); }
void CtrlCCatcher::Clear() { g_ctrlC = false; }

// A write to a pipe whose reader has gone already fails here.
BrokenPipeFails::BrokenPipeFails() = default;
BrokenPipeFails::~BrokenPipeFails() = default;

bool OutputIsAnsiTerminal()
{
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (out == INVALID_HANDLE_VALUE || !GetConsoleMode(out, &mode))
        return false;
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
           SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

int TerminalColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

// No prompt of ours there installs handlers to give back.
KeptStopHandlers::KeptStopHandlers() = default;
KeptStopHandlers::~KeptStopHandlers() = default;

const char *StopWords() { return "Ctrl-C"; }

void Pause(std::chrono::milliseconds pause, const std::function<bool()> &interrupted)
{
    // No signal cuts a sleep short here: the console's Ctrl-C handler only
    // sets a flag, looked at between short sleeps.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + pause;
    constexpr auto kLookEvery = std::chrono::milliseconds(20);
    for (Clock::time_point now; !(interrupted && interrupted()) && (now = Clock::now()) < until;)
        std::this_thread::sleep_for(std::min<Clock::duration>(until - now, kLookEvery));
}

void AtFork(void (*)(), void (*)(), void (*)()) {}

std::uint32_t EffectiveUserId() { return 0; }

std::optional<bool> GroupExists(const std::string &) { return std::nullopt; }

std::uint32_t ProcessId() { return static_cast<std::uint32_t>(GetCurrentProcessId()); }

ProcessInfo ProcessOf(std::uint32_t id)
{
    ProcessInfo info;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (process == nullptr) // no such process, or one this user may not look at
        return {.exists = GetLastError() == ERROR_ACCESS_DENIED};
    DWORD code = 0;
    info.exists = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    wchar_t image[MAX_PATH + 1] = {};
    DWORD size = MAX_PATH + 1;
    if (info.exists && QueryFullProcessImageNameW(process, 0, image, &size))
        info.name = Utf8Of(std::filesystem::path(std::wstring(image, size)).filename());
    CloseHandle(process);
    return info;
}

std::tm UtcTime(std::time_t time)
{
    std::tm utc{};
    gmtime_s(&utc, &time);
    return utc;
}

bool WriteStandardError(std::string_view text)
{
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err == nullptr || err == INVALID_HANDLE_VALUE)
        return false;
    while (!text.empty()) {
        DWORD written = 0;
        const auto size = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1 << 20));
        if (!WriteFile(err, text.data(), size, &written, nullptr) || written == 0)
            return false;
        text.remove_prefix(written);
    }
    return true;
}

} // namespace dacbench::platform
