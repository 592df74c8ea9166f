/*
 * Runs a program to its end and captures both of its outputs on the calling thread. Three pipes
 * become the child's standard streams; the parent then closes its copies of the child's ends,
 * polls until both outputs have ended, and only then reaps the child. A closed end is -1, which
 * poll ignores and the loop condition takes as finished.
 */
#include "Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>

extern char **environ;

namespace dacbench::process {
namespace {

struct Pipe {
    int fd[2] = {-1, -1};
    Pipe()
    {
        // Close-on-exec keeps the child from inheriting the write end of its own input, which
        // would stop it from seeing end of file; the dup2 copies do not carry the flag.
        if (pipe2(fd, O_CLOEXEC) != 0)
            throw std::system_error(errno, std::generic_category(), "pipe");
    }
    ~Pipe() { CloseBoth(); }
    void Close(int end)
    {
        if (fd[end] >= 0)
            close(fd[end]);
        fd[end] = -1;
    }
    void CloseBoth() { Close(0), Close(1); }
};

} // namespace

Result Run(const std::vector<std::string> &argv, const std::string &input)
{
    Pipe in, out, err;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.fd[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out.fd[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.fd[1], STDERR_FILENO);

    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::system_error(spawned, std::generic_category(), "posix_spawn " + argv[0]);
    // While a write end of out or err stayed open here, read would never return 0 and the loop
    // would not end.
    in.Close(0), out.Close(1), err.Close(1);

    // Feed standard input and drain both outputs together, so neither side
    // can block the other on a full pipe.
    Result result;
    std::size_t fed = 0;
    if (input.empty())
        in.Close(1);
    // If the child exits without reading all its input, write now fails with EPIPE instead of the
    // signal ending this process.
    const sighandler_t previous = signal(SIGPIPE, SIG_IGN);
    while (out.fd[0] >= 0 || err.fd[0] >= 0) {
        std::array<pollfd, 3> fds = {
            {{out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}, {in.fd[1], POLLOUT, 0}}};
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, so a bare POLLHUP gives 0 bytes and closes the end.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[65536];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            Pipe &from = i == 0 ? out : err;
            if (n <= 0)
                from.Close(0);
            else
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
        }
        if (fds[2].fd >= 0 && fds[2].revents != 0) {
            const ssize_t n = write(in.fd[1], input.data() + fed, input.size() - fed);
            fed += n > 0 ? static_cast<std::size_t>(n) : 0;
            if (n < 0 || fed == input.size())
                in.Close(1);
        }
    }
    in.Close(1);
    signal(SIGPIPE, previous);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace dacbench::process
