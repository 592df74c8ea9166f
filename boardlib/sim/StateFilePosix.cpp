// The simulated board's state on POSIX systems: a file of one StatePage in
// $XDG_RUNTIME_DIR/dacbench/ (or /tmp/dacbench-UID/), mapped shared by every
// program of the user, with a process-shared robust mutex in the page.
//
// Nothing at the board's path is trusted before it has been checked: the
// folder and the file are opened without following a link, must be the
// user's own (the folder closed to others), and the file a plain file whose
// size is the page's before it is mapped. A page is only ever written once it
// fits; anything else there is replaced by a new file, made apart under a
// name of its own and renamed into place whole, so no program ever sees a
// page half made.
#include "StateFile.h"

#include "BoardStatus.h"
#include "Debug.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

namespace dacbench::sim {
namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

// How often the page is looked for again when other programs keep replacing
// it meanwhile; more than that would be a program replacing it in a loop.
constexpr int kAttempts = 8;

static_assert(sizeof(pthread_mutex_t) <= sizeof(StatePage::lock));
static_assert(alignof(pthread_mutex_t) <= alignof(StatePage));

std::uint32_t Errno() { return static_cast<std::uint32_t>(errno); }

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset(int fd)
    {
        Descriptor old(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

pthread_mutex_t *MutexOf(StatePage &page)
{
    return reinterpret_cast<pthread_mutex_t *>(page.lock.data());
}

// This boot of the machine, as the kernel names it; all zero if it cannot be
// read (then every boot is the same to the board).
StatePage::Boot ThisBoot()
{
    StatePage::Boot boot{};
    const Descriptor file(open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC));
    if (file) {
        const ssize_t n = read(file.get(), boot.data(), boot.size());
        if (n <= 0)
            boot.fill(0);
        else
            std::replace(boot.begin(), boot.end(), '\n', '\0');
    }
    return boot;
}

// The user's folder of boards, made 0700 when missing. A link there is
// refused with ELOOP, anything but a folder with EINVAL, and a folder that is
// another user's or open to others with EACCES: someone else may have made it
// first, in /tmp.
std::uint32_t OpenFolder(const std::string &path, Descriptor &folder)
{
    const bool made = mkdir(path.c_str(), kFolderMode) == 0;
    if (!made && errno != EEXIST)
        return Errno();
    folder.reset(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder && errno == ENOTDIR) { // a link to a folder lands here too
        struct stat st {};
        return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) ? ELOOP : EINVAL;
    }
    if (!folder)
        return Errno();
    struct stat st {};
    if (fstat(folder.get(), &st) != 0)
        return Errno();
    if (st.st_uid != geteuid())
        return EACCES;
    if (made) // the umask may have taken the user's own bits
        return fchmod(folder.get(), kFolderMode) == 0 ? 0 : Errno();
    return (st.st_mode & 077) == 0 ? 0 : EACCES;
}

// The board's file, when it is the user's own plain file: a link gives
// ELOOP, a folder, FIFO, socket or device EINVAL, another user's file EACCES,
// none of them read or written.
std::uint32_t OpenPageFile(int folder, const std::string &name, Descriptor &file)
{
    const int fd =
        openat(folder, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == EISDIR || errno == ENXIO ? EINVAL : Errno();
    file.reset(fd);
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return Errno();
    if (!S_ISREG(st.st_mode))
        return EINVAL;
    return st.st_uid == geteuid() ? 0 : EACCES;
}

// The file's page, mapped, when the file is exactly one page that fits;
// otherwise null and status 0 (the page must be replaced), or a failure.
StatePage *MapIfFits(int file, const StatePage::Boot &boot, std::uint32_t &status)
{
    status = 0;
    struct stat st {};
    if (fstat(file, &st) != 0) {
        status = Errno();
        return nullptr;
    }
    if (st.st_size != static_cast<off_t>(sizeof(StatePage)))
        return nullptr;
    void *mapped = mmap(nullptr, sizeof(StatePage), PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    if (mapped == MAP_FAILED) {
        status = Errno();
        return nullptr;
    }
    auto *page = static_cast<StatePage *>(mapped);
    if (page->Fits(boot))
        return page;
    munmap(mapped, sizeof(StatePage));
    return nullptr;
}

// Whether `name` in the folder is still the file open as `file`, and not
// one another program has put there since it was opened.
bool StillThere(int folder, const std::string &name, int file)
{
    struct stat there {};
    struct stat held {};
    return fstatat(folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
           fstat(file, &held) == 0 && there.st_dev == held.st_dev && there.st_ino == held.st_ino;
}

// A powered-up page in the new file `file`, with its lock.
std::uint32_t PowerUp(int file, const StatePage::Boot &boot)
{
    if (ftruncate(file, sizeof(StatePage)) != 0 || fchmod(file, kFileMode) != 0)
        return Errno();
    void *mapped = mmap(nullptr, sizeof(StatePage), PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    if (mapped == MAP_FAILED)
        return Errno();
    auto *page = static_cast<StatePage *>(mapped);
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    const int status = pthread_mutex_init(MutexOf(*page), &attributes);
    pthread_mutexattr_destroy(&attributes);
    if (status == 0)
        page->PowerUp(boot);
    munmap(mapped, sizeof(StatePage));
    return static_cast<std::uint32_t>(status);
}

// The monotonic clock's time kLockWait from now.
timespec Deadline()
{
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(kLockWait).count();
    deadline.tv_sec += static_cast<time_t>(wait / 1'000'000'000);
    deadline.tv_nsec += static_cast<long>(wait % 1'000'000'000);
    if (deadline.tv_nsec >= 1'000'000'000) {
        ++deadline.tv_sec;
        deadline.tv_nsec -= 1'000'000'000;
    }
    return deadline;
}

bool Passed(const timespec &deadline)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec > deadline.tv_sec ||
           (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

// The file's lock for replacing it, waited for kLockWait at most (flock has
// no time-out of its own): a program stopped while it replaces the file
// holds no other up for longer.
std::uint32_t LockForReplacing(int file)
{
    const timespec deadline = Deadline();
    while (flock(file, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR)
            return Errno();
        if (Passed(deadline))
            return c6::status::kBusy;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}

// Makes a powered-up board's file apart, then puts it at `name`: in place of
// what is there (`replace`), or only if nothing is (EEXIST: another program
// made it first).
std::uint32_t Create(int folder, const std::string &name, const StatePage::Boot &boot, bool replace)
{
    static std::atomic<unsigned> made{0};
    const std::string apart =
        "." + name + "." + std::to_string(getpid()) + "." + std::to_string(made++);
    const Descriptor file(openat(folder, apart.c_str(),
                                 O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
    if (!file)
        return Errno();
    std::uint32_t status = PowerUp(file.get(), boot);
    if (status == 0 && replace)
        status = renameat(folder, apart.c_str(), folder, name.c_str()) == 0 ? 0 : Errno();
    else if (status == 0)
        status = linkat(folder, apart.c_str(), folder, name.c_str(), 0) == 0 ? 0 : Errno();
    if (status != 0 || !replace)
        unlinkat(folder, apart.c_str(), 0);
    return status;
}

} // namespace

Place PlaceOf(std::string_view name)
{
    // XDG_RUNTIME_DIR counts only as an absolute path, as the base directory
    // rules ask.
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder = runtime != nullptr && runtime[0] == '/'
                             ? std::string(runtime) + "/dacbench"
                             : "/tmp/dacbench-" + std::to_string(geteuid());
    std::string file = "sim-" + std::string(name);
    std::string path = folder + "/" + file;
    return {.folder = std::move(folder), .file = std::move(file), .path = std::move(path)};
}

std::uint32_t StateFile::Open(const Place &place, std::unique_ptr<StateFile> &opened)
{
    Descriptor folder;
    if (const std::uint32_t status = OpenFolder(place.folder, folder); status != 0)
        return status;
    const StatePage::Boot boot = ThisBoot();
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        Descriptor file;
        std::uint32_t status = OpenPageFile(folder.get(), place.file, file);
        if (status == ENOENT) {
            status = Create(folder.get(), place.file, boot, false);
            if (status != 0 && status != EEXIST)
                return status;
            continue; // open what is there now
        }
        if (status != 0)
            return status;
        if (StatePage *page = MapIfFits(file.get(), boot, status)) {
            struct stat st {};
            fstat(file.get(), &st); // it was just mapped: the file is there to tell
            opened.reset(new StateFile(page, place, boot));
            opened->file_ = static_cast<std::uint64_t>(st.st_ino);
            opened->device_ = static_cast<std::uint64_t>(st.st_dev);
            return 0;
        }
        if (status != 0)
            return status;
        // Not a page of this layout: replace it, once, whoever sees it first.
        // The others wait for the lock on the old file, then find it gone.
        if (status = LockForReplacing(file.get()); status != 0)
            return status;
        if (!StillThere(folder.get(), place.file, file.get()))
            continue;
        if (status = Create(folder.get(), place.file, boot, true); status != 0)
            return status;
    }
    return EBUSY;
}

std::uint32_t StateFile::PowerCycle(const Place &place)
{
    Descriptor folder;
    if (const std::uint32_t status = OpenFolder(place.folder, folder); status != 0)
        return status;
    // What is there is checked as for a request, then replaced unread: the
    // old page and its lock stay as they are for whoever still maps them.
    Descriptor file;
    if (const std::uint32_t status = OpenPageFile(folder.get(), place.file, file);
        status != 0 && status != ENOENT)
        return status;
    return Create(folder.get(), place.file, ThisBoot(), true);
}

StateFile::StateFile(StatePage *page, const Place &place, const StatePage::Boot &boot)
    : page_(page), path_(place.path), boot_(boot)
{
}

StateFile::~StateFile() { munmap(page_, sizeof(StatePage)); }

bool StateFile::Current() const
{
    // One look at the path tells whether the file there is still this one
    // (not replaced or removed) and still a page long (not cut); the header
    // says whether it was written over.
    struct stat there {};
    return lstat(path_.c_str(), &there) == 0 && static_cast<std::uint64_t>(there.st_ino) == file_ &&
           static_cast<std::uint64_t>(there.st_dev) == device_ &&
           there.st_size == static_cast<off_t>(sizeof(StatePage)) && page_->Fits(boot_);
}

std::uint32_t StateFile::Lock()
{
    pthread_mutex_t *mutex = MutexOf(*page_);
    int status = pthread_mutex_trylock(mutex);
    if (status == EBUSY) {
        const timespec deadline = Deadline();
        const auto start = std::chrono::steady_clock::now();
        status = pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &deadline);
        dacbench::platform::Debug([&] {
            return LockWaitText(path_, start, page_->holder.load(std::memory_order_relaxed),
                                status == ETIMEDOUT);
        });
    }
    if (status == EOWNERDEAD) // its change never took effect: the page is whole
        status = pthread_mutex_consistent(mutex);
    if (status == ETIMEDOUT)
        return c6::status::kBusy;
    return static_cast<std::uint32_t>(status);
}

std::uint32_t StateFile::Held(bool &held)
{
    pthread_mutex_t *mutex = MutexOf(*page_);
    int status = pthread_mutex_trylock(mutex);
    held = status == EBUSY;
    if (status == EOWNERDEAD)
        status = pthread_mutex_consistent(mutex);
    if (status == 0)
        pthread_mutex_unlock(mutex);
    return held ? 0 : static_cast<std::uint32_t>(status);
}

void StateFile::Unlock() { pthread_mutex_unlock(MutexOf(*page_)); }

} // namespace dacbench::sim
