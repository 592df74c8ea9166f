// Files where paths are bytes (UTF-8) and the C library's calls reach them.
#include "Files.h"

#include "SystemText.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

namespace dacbench::platform {
namespace {

std::string CannotRead(int error) { return "cannot read it: " + ErrnoText(error); }

// A file descriptor closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

TextFile ReadTextFile(const std::string &path, std::size_t limit)
{
    // Non-blocking, so that a FIFO left at the path cannot hang the caller;
    // only a regular file is read.
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0)
        return {.openError = errno, .error = CannotRead(errno)};
    TextFile file;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        file.error = CannotRead(errno);
    } else if (!S_ISREG(info.st_mode)) {
        file.error = "not a regular file";
    } else {
        file.regular = true;
        char chunk[4096];
        ssize_t n = 0;
        while ((n = ::read(fd.get(), chunk, sizeof chunk)) > 0 && file.text.size() <= limit)
            file.text.append(chunk, static_cast<std::size_t>(n));
        if (n < 0)
            file.error = CannotRead(errno);
        else if (file.text.size() > limit)
            file.error = "larger than " + std::to_string(limit) + " bytes";
    }
    if (!file.error.empty())
        file.text.clear();
    return file;
}

std::optional<std::string> WhyNotAbsent(const std::string &path)
{
    for (std::string at = path;;) {
        struct stat info {};
        if (::lstat(at.c_str(), &info) == 0) {
            if (S_ISLNK(info.st_mode))
                return (at == path ? std::string("it is") : at + " is") +
                       " a symbolic link to something that is not there";
            if (at != path && !S_ISDIR(info.st_mode))
                return at + " is not a folder";
            return std::nullopt;
        }
        if (errno != ENOENT && errno != ENOTDIR)
            return CannotRead(errno);
        const auto slash = at.find_last_of('/');
        if (slash == std::string::npos || slash == 0)
            return std::nullopt;
        at.resize(slash);
    }
}

OpenedFile OpenForWriting(const std::string &path)
{
    // Non-blocking while it looks, so that a FIFO there cannot hold the
    // caller until a reader comes.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0) {
        const int error = errno;
        struct stat there {};
        if (::lstat(path.c_str(), &there) == 0) {
            if (S_ISLNK(there.st_mode))
                return {.error = ELOOP, .why = "it is a symbolic link"};
            if (!S_ISREG(there.st_mode) && !S_ISDIR(there.st_mode)) // a FIFO with no reader
                return {.why = "it is not a regular file"};
        }
        return {.error = error, .why = ErrnoText(error)};
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return {.why = "it is not a regular file"};
    }
    // One writer at a time, and the file emptied only once it is ours. (A
    // file system without locks still gets its file: no lock is no refusal.)
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        return {.error = EBUSY, .why = kHeldByAnotherWriter};
    }
    if (::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        return {.error = error, .why = ErrnoText(error)};
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return {.fd = fd};
}

int ReplaceFile(const std::string &path, std::string_view text, std::string *why)
{
    const auto fail = [&](int error, const std::string &temporary) {
        if (!temporary.empty())
            ::unlink(temporary.c_str());
        if (why != nullptr)
            *why = ErrnoText(error);
        return error;
    };
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(errno, {});
    // mkostemp makes it 0600; a replaced file keeps the mode a new file of
    // the user's would have.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            return fail(error, temporary);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(error, temporary);
    }
    if (::close(fd) != 0)
        return fail(errno, temporary);
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return fail(errno, temporary);
    return 0;
}

std::string StateFolder()
{
    // XDG_STATE_HOME counts only as an absolute path, as the base directory
    // rules ask.
    const char *state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/')
        return std::string(state) + "/dacbench";
    const char *home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return std::string(home) + "/.local/state/dacbench";
    return {};
}

std::optional<std::string> SystemUsbString(const std::string &portPath, const char *attribute)
{
    // A USB string descriptor holds at most 126 UTF-16 units: 378 bytes of
    // UTF-8.
    constexpr std::size_t kMaxStringBytes = 512;
    std::ifstream in("/sys/bus/usb/devices/" + portPath + "/" + attribute, std::ios::binary);
    std::string text(kMaxStringBytes, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.ends_with('\n'))
        text.pop_back();
    return text;
}

} // namespace dacbench::platform
