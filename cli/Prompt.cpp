// The prompt: libedit's readline interface for line editing, Tab completion
// from the commands' declarations, and a history kept across sessions in
// $XDG_STATE_HOME/dacbench/history (~/.local/state when it is not set), one
// line an entry, readable by this user alone.
#include "Dacctl.h"

#include "Files.h"
#include "Parser.h"

#include <editline/readline.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace dacbench::cli {
namespace {

constexpr int kHistoryLines = 1000;
// A history file larger than this is not one of ours: it is left unread.
constexpr off_t kLongestHistory = 4 << 20;

volatile std::sig_atomic_t g_interrupted = 0;

// While ReadByte waits in read(): Ctrl-C jumps out of it. Without the jump,
// a Ctrl-C that came while libedit was busy with a key (echoing it,
// redrawing) would fall between a look at the flag and a read that then
// blocks, the terminal having flushed what was typed: that Ctrl-C would be
// lost.
sigjmp_buf g_readJump;
volatile std::sig_atomic_t g_reading = 0;

void OnInterrupt(int)
{
    g_interrupted = 1;
    if (g_reading != 0) {
        g_reading = 0;
        siglongjmp(g_readJump, 1);
    }
}

// One byte of the terminal; -1 at its end, on an error, or once Ctrl-C was
// pressed. Nothing here may need unwinding: the jump skips it.
int ReadByte(int fd)
{
    if (sigsetjmp(g_readJump, 1) != 0)
        return -1; // Ctrl-C during the read
    unsigned char byte = 0;
    ssize_t got = -1;
    g_reading = 1;
    while (g_interrupted == 0 && (got = read(fd, &byte, 1)) < 0 && errno == EINTR) {
    }
    g_reading = 0;
    return got == 1 && g_interrupted == 0 ? byte : -1;
}

// The next key, read as libedit reads one (a character of the locale's
// encoding; a byte that is none is dropped): libedit's getc, so that
// Ctrl-C always ends the read (ReadByte). EOF at the end of input, on an
// error, or once Ctrl-C was pressed.
int ReadKey(FILE *in)
{
    std::mbstate_t state{};
    for (int byte; (byte = ReadByte(fileno(in))) >= 0;) {
        const char c = static_cast<char>(byte);
        wchar_t key = 0;
        const std::size_t taken = std::mbrtowc(&key, &c, 1, &state);
        if (taken == static_cast<std::size_t>(-2))
            continue; // more bytes to come
        if (taken == static_cast<std::size_t>(-1)) {
            state = {};
            continue;
        }
        return static_cast<int>(key);
    }
    return EOF;
}

// ---- completion -------------------------------------------------------------------

const Grammar *g_grammar = nullptr;
std::vector<std::string> g_matches;

char *NextMatch(const char *, int state)
{
    if (static_cast<std::size_t>(state) >= g_matches.size())
        return nullptr;
    return strdup(g_matches[static_cast<std::size_t>(state)].c_str());
}

char **Complete(const char *text, int, int end)
{
    rl_attempted_completion_over = 1; // never file names
    g_matches =
        Completions(*g_grammar, std::string_view(rl_line_buffer, static_cast<std::size_t>(end)));
    return g_matches.empty() ? nullptr : rl_completion_matches(text, NextMatch);
}

// ---- history ------------------------------------------------------------------------

// The folder and those above it that are missing, each for this user alone.
bool MakeFolder(const std::string &folder)
{
    for (std::size_t at = 1; at != std::string::npos;) {
        at = folder.find('/', at + 1);
        const std::string part = folder.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// The saved lines, oldest first: a regular file only, never through a link,
// and never a large one.
void LoadHistory(const std::string &file)
{
    const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat info {};
    std::string text;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kLongestHistory) {
        text.resize(static_cast<std::size_t>(info.st_size));
        const ssize_t got = read(fd, text.data(), text.size());
        text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    close(fd);
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        if (end > at)
            add_history(text.substr(at, end - at).c_str());
        at = end + 1;
    }
}

// The session's lines, written to a new file (0600) that then takes the
// history's place, so that a link there is replaced, never followed.
bool SaveHistory(const std::string &file)
{
    std::string text;
    for (int i = 0; i < history_length; ++i)
        if (const HIST_ENTRY *entry = history_get(history_base + i))
            text += std::string(entry->line) + '\n';
    const std::string fresh = file + ".new";
    const int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool written = fchmod(fd, 0600) == 0;
    for (std::size_t at = 0; written && at < text.size();) {
        const ssize_t n = write(fd, text.data() + at, text.size() - at);
        written = n > 0;
        at += written ? static_cast<std::size_t>(n) : 0;
    }
    written = close(fd) == 0 && written;
    if (written && rename(fresh.c_str(), file.c_str()) == 0)
        return true;
    unlink(fresh.c_str());
    return false;
}

} // namespace

int Prompt(Session &session)
{
    rl_readline_name = "dacctl"; // its settings in ~/.editrc
    rl_catch_signals = 0;        // Ctrl-C is ours: it drops the line being typed
    rl_getc_function = ReadKey;
    g_grammar = &session.PromptGrammar();
    rl_attempted_completion_function = Complete;
    using_history();
    stifle_history(kHistoryLines);

    const std::string folder = platform::StateFolder();
    const std::string history = folder.empty() ? "" : folder + "/history";
    if (!history.empty())
        LoadHistory(history);
    bool historyKept = true;

    struct sigaction interrupt {
    }, before{};
    interrupt.sa_handler = OnInterrupt; // no SA_RESTART: the read or the wait is cut short
    sigemptyset(&interrupt.sa_mask);
    sigaction(SIGINT, &interrupt, &before);
    session.SetInterrupted([] { return g_interrupted != 0; });

    int status = kSuccess;
    while (!session.Ended()) {
        g_interrupted = 0;
        std::cout.flush();
        const std::unique_ptr<char, decltype(&std::free)> read(readline("dacctl> "), &std::free);
        if (!read) {
            std::cout << '\n'; // the shell's prompt (or the next one) on a line of its own
            if (g_interrupted != 0)
                continue;
            break; // Ctrl-D
        }
        const std::string line = read.get();
        if (line.find_first_not_of(" \t") != std::string::npos) {
            add_history(line.c_str());
            if (historyKept && !history.empty() && !(MakeFolder(folder) && SaveHistory(history))) {
                historyKept = false;
                session.Say("history: cannot keep it in " + history + ": " + std::strerror(errno));
            }
        }
        const int done = session.Checked(session.PromptLine(line));
        if (g_interrupted != 0)
            std::cout << '\n'; // after the terminal's ^C: the next prompt on a line of its own
        if (done == kOutputFailure) {
            status = kOutputFailure;
            break;
        }
    }
    sigaction(SIGINT, &before, nullptr);
    session.SetInterrupted({});
    return status;
}

} // namespace dacbench::cli
