// The program's system where it is POSIX: signals, a fork, users and groups.
#include "Runtime.h"

#include <grp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace dacbench::platform {

std::vector<std::string> Arguments(int argc, char **argv)
{
    // With argc 0, argv + 1 would lie past argv + argc, so the range is built only when there is
    // at least one argument.
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

std::optional<std::string> Environment(const char *name)
{
    const char *value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    // A variable that is set but empty gives an empty string, not nothing.
    return value;
}

bool InputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

void IgnoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

Utf8Console::Utf8Console() = default;
Utf8Console::~Utf8Console() = default;

namespace {

// Shared by every catcher and set from a signal handler, hence this type. It stays 1 until
// Clear(): a new catcher does not reset it.
volatile sig_atomic_t g_ctrlC = 0;

void OnCtrlC(int) { g_ctrlC = 1; }

} // namespace

struct CtrlCCatcher::Saved {
    struct sigaction interrupt {};
};

// Each catcher keeps the action it displaced, so nested ones must go in reverse order for the
// outermost to put back the original handler.
CtrlCCatcher::CtrlCCatcher() : saved_(new Saved)
{
    struct sigaction caught {};
    caught.sa_handler = OnCtrlC; // no SA_RESTART: a sleep or a read is cut short
    sigemptyset(&caught.sa_mask);
    sigaction(SIGINT, &caught, &saved_->interrupt);
}

CtrlCCatcher::~CtrlCCatcher()
{
    sigaction(SIGINT, &saved_->interrupt, nullptr);
    delete saved_;
}

bool CtrlCCatcher::Pressed() { return g_ctrlC != 0; }
void CtrlCCatcher::Clear() { g_ctrlC = 0; }

struct BrokenPipeFails::Saved {
    struct sigaction pipe {};
};

BrokenPipeFails::BrokenPipeFails() : saved_(new Saved)
{
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    sigemptyset(&ignored.sa_mask);
    sigaction(SIGPIPE, &ignored, &saved_->pipe);
}

BrokenPipeFails::~BrokenPipeFails()
{
    sigaction(SIGPIPE, &saved_->pipe, nullptr);
    delete saved_;
}

bool OutputIsAnsiTerminal()
{
    const char *term = std::getenv("TERM");
    return isatty(STDOUT_FILENO) == 1 && term != nullptr && *term != '\0' &&
           std::string_view(term) != "dumb";
}

int TerminalColumns()
{
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0)
        return 0;
    // A terminal that does not know its size reports 0 columns, which is also the answer for none.
    return size.ws_col;
}

struct KeptStopHandlers::Saved {
    struct sigaction interrupt {};
    struct sigaction terminate {};
};

KeptStopHandlers::KeptStopHandlers() : saved_(new Saved)
{
    // With no new action given, sigaction only reads the current one, so nothing changes until the
    // destructor.
    sigaction(SIGINT, nullptr, &saved_->interrupt);
    sigaction(SIGTERM, nullptr, &saved_->terminate);
}

KeptStopHandlers::~KeptStopHandlers()
{
    sigaction(SIGINT, &saved_->interrupt, nullptr);
    sigaction(SIGTERM, &saved_->terminate, nullptr);
    delete saved_;
}

const char *StopWords() { return "SIGINT or SIGTERM"; }

// Sleeps towards a fixed point on the monotonic clock, so a signal that `interrupted` does not
// count resumes the same wait without lengthening it, and setting the wall clock has no effect. An
// empty `interrupted` means the full pause.
void Pause(std::chrono::milliseconds pause, const std::function<bool()> &interrupted)
{
    const auto ms = static_cast<unsigned long long>(std::max<long long>(pause.count(), 0));
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += static_cast<time_t>(ms / 1000);
    until.tv_nsec += static_cast<long>(ms % 1000) * 1'000'000;
    // tv_nsec must stay below one second: 1500 ms from 5.7 s gives 6 s and 1,200,000,000 ns,
    // carried to 7 s and 200,000,000 ns.
    if (until.tv_nsec >= 1'000'000'000) {
        ++until.tv_sec;
        until.tv_nsec -= 1'000'000'000;
    }
    // A signal (the prompt's Ctrl-C) cuts the sleep short: then ask.
    while (!(interrupted && interrupted()) &&
           clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

void AtFork(void (*prepare)(), void (*parent)(), void (*child)())
{
    pthread_atfork(prepare, parent, child);
}

std::uint32_t EffectiveUserId() { return static_cast<std::uint32_t>(geteuid()); }

std::optional<bool> GroupExists(const std::string &name)
{
    return getgrnam(name.c_str()) != nullptr;
}

std::uint32_t ProcessId() { return static_cast<std::uint32_t>(getpid()); }

ProcessInfo ProcessOf(std::uint32_t id)
{
    ProcessInfo info;
    const pid_t pid = static_cast<pid_t>(id);
    // Signal 0 only tests for the process; a refusal other than ESRCH, such as EPERM, still means
    // it exists. Zero and negative ids would address process groups, so they are turned away
    // first.
    if (pid <= 0 || (kill(pid, 0) != 0 && errno == ESRCH))
        return info;
    info.exists = true;
    // Linux tells more in /proc/PID/stat: "PID (NAME) STATE ...", where the
    // name may hold a parenthesis itself; elsewhere there is no such file.
    std::ifstream stat("/proc/" + std::to_string(id) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return info;
    const std::size_t open = line.find('(');
    // The last parenthesis ends the name: "42 (a) b) S 1" gives the name "a) b", and the state S
    // two characters after it.
    const std::size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open ||
        close + 2 >= line.size())
        return info;
    info.name = line.substr(open + 1, close - open - 1);
    const char state = line[close + 2];
    // T is a stop by a signal, t a stop by a tracer.
    info.stopped = state == 'T' || state == 't';
    return info;
}

std::tm UtcTime(std::time_t time)
{
    std::tm utc{};
    gmtime_r(&time, &utc);
    return utc;
}

bool WriteStandardError(std::string_view text)
{
    while (!text.empty()) {
        const ssize_t written = write(STDERR_FILENO, text.data(), text.size());
        if (written < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, or the loop could spin without progress.
        if (written <= 0)
            return false;
        // A write may take only part of the text; the rest goes in the next round.
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace dacbench::platform
