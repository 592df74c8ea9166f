// The simulated board's state on Windows: a file of one StatePage in the
// user's local application data (%LOCALAPPDATA%\dacbench\sim-NAME), mapped by
// every program of the user through a named file mapping, with a named mutex
// as its lock; both names are in the session's Local\ namespace and carry
// the board's name (a board name: letters, digits, '-' and '_') and a hash of
// the folder, so that two folders' boards never share a mapping or a lock.
//
// The page is checked, and made or replaced, under the lock: a program that
// finds no page of this layout, or one from before the machine's last boot,
// powers up a new one in the same file before any other program can map it.
// Nothing at the board's path is followed: a folder or file that is a link
// (a reparse point) is refused, as is anything that is not a plain file.
#include "StateFile.h"

#include "BoardStatus.h"
#include "Debug.h"
#include "Files.h"
#include "Runtime.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace dacbench::sim {
namespace {

// Boots are told apart by the time the machine started, to this many
// seconds: the start worked out now and at an earlier power-up differ by the
// clocks' drift.
constexpr long long kBootSlackSeconds = 30;

std::uint32_t LastError() { return static_cast<std::uint32_t>(GetLastError()); }

std::wstring Wide(const std::string &utf8) { return platform::PathOf(utf8).wstring(); }

class Handle {
public:
    explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
    ~Handle()
    {
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    HANDLE get() const { return handle_; }
    void reset(HANDLE handle)
    {
        Handle old(handle_);
        handle_ = handle;
    }
    HANDLE release()
    {
        HANDLE handle = handle_;
        handle_ = nullptr;
        return handle;
    }
    explicit operator bool() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

// When this boot of the machine started, in whole seconds of the calendar.
long long BootSeconds()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto up = std::chrono::milliseconds(GetTickCount64());
    return std::chrono::duration_cast<std::chrono::seconds>(now - up).count();
}

StatePage::Boot BootOf(long long seconds)
{
    StatePage::Boot boot{};
    std::snprintf(boot.data(), boot.size(), "windows-boot %lld", seconds);
    return boot;
}

// The page's boot when it is this boot (give or take the slack), otherwise
// this boot as worked out now: what the page must fit.
StatePage::Boot ThisBoot(const StatePage &page)
{
    const long long now = BootSeconds();
    long long then = 0;
    char tail = 0;
    if (std::sscanf(page.boot.data(), "windows-boot %lld%c", &then, &tail) == 1 &&
        std::llabs(then - now) <= kBootSlackSeconds)
        return page.boot;
    return BootOf(now);
}

// FNV-1a of the folder's path, so that a board's names differ between folders.
unsigned long long Hash(const std::string &text)
{
    unsigned long long hash = 14695981039346656037ull;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

std::wstring ObjectName(const Place &place, const char *kind)
{
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, "-%016llx-%s", Hash(place.folder), kind);
    return L"Local\\dacbench-" + Wide(place.file + suffix);
}

// The user's folder of boards, made when missing; a link there is refused,
// and so is anything that is not a folder.
std::uint32_t MakeFolder(const std::string &folder)
{
    const std::wstring path = Wide(folder);
    if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
        return LastError();
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return LastError();
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return ERROR_CANT_RESOLVE_FILENAME;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return ERROR_DIRECTORY;
    return 0;
}

// The board's file, opened (made when missing) without following a link:
// only a plain file is taken.
std::uint32_t OpenPageFile(const std::string &path, Handle &file)
{
    file.reset(CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file)
        return LastError();
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info))
        return LastError();
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return ERROR_CANT_RESOLVE_FILENAME;
    if (GetFileType(file.get()) != FILE_TYPE_DISK ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return ERROR_INVALID_PARAMETER;
    return 0;
}

// The file's page, mapped: made one page long and powered up when it is not
// a page of this layout from this boot. Called under the lock.
std::uint32_t MapPage(const Place &place, HANDLE file, StatePage *&page)
{
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size))
        return LastError();
    const bool fits = size.QuadPart == static_cast<LONGLONG>(sizeof(StatePage));
    if (!fits) {
        // Anything else there is cut away; the page is all zero before power-up.
        LARGE_INTEGER none{};
        if (!SetFilePointerEx(file, none, nullptr, FILE_BEGIN) || !SetEndOfFile(file))
            return LastError();
    }
    const Handle mapping(CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, sizeof(StatePage),
                                            ObjectName(place, "page").c_str()));
    if (!mapping)
        return LastError();
    void *view =
        MapViewOfFile(mapping.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(StatePage));
    if (view == nullptr)
        return LastError();
    page = static_cast<StatePage *>(view);
    const StatePage::Boot boot = ThisBoot(*page);
    if (!fits || !page->Fits(boot)) {
        std::memset(view, 0, sizeof(StatePage));
        page->PowerUp(boot);
        FlushViewOfFile(view, sizeof(StatePage));
    }
    return 0; // the view keeps the mapping open
}

// Takes a named mutex, waiting `wait` at most (then the busy status): when
// the program that held it died holding it, it is taken all the same (the
// page is whole, since a change takes effect in one store).
std::uint32_t Take(HANDLE mutex, DWORD wait)
{
    switch (WaitForSingleObject(mutex, wait)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:
        return 0;
    case WAIT_TIMEOUT:
        return c6::status::kBusy;
    default:
        return LastError();
    }
}

constexpr DWORD kWaitMs = static_cast<DWORD>(kLockWait.count());

// Where the user's boards live: %LOCALAPPDATA%\dacbench, or the user's
// temporary folder when it is not set.
std::string Folder()
{
    if (const auto local = platform::Environment("LOCALAPPDATA"); local && !local->empty())
        return platform::Utf8Of(platform::PathOf(*local) / "dacbench");
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    return platform::Utf8Of(std::filesystem::path(std::wstring(temp, n)) / "dacbench");
}

} // namespace

Place PlaceOf(std::string_view name)
{
    std::string folder = Folder();
    std::string file = "sim-" + std::string(name);
    std::string path = folder + "\\" + file;
    return {.folder = std::move(folder), .file = std::move(file), .path = std::move(path)};
}

std::uint32_t StateFile::Open(const Place &place, std::unique_ptr<StateFile> &opened)
{
    if (const std::uint32_t status = MakeFolder(place.folder); status != 0)
        return status;
    Handle mutex(CreateMutexW(nullptr, FALSE, ObjectName(place, "lock").c_str()));
    if (!mutex)
        return LastError();
    if (const std::uint32_t status = Take(mutex.get(), kWaitMs); status != 0)
        return status;
    StatePage *page = nullptr;
    std::uint32_t status = 0;
    {
        Handle file;
        status = OpenPageFile(place.path, file);
        if (status == 0)
            status = MapPage(place, file.get(), page);
    }
    ReleaseMutex(mutex.get());
    if (status != 0)
        return status;
    opened.reset(new StateFile(page, place, ThisBoot(*page)));
    opened->lock_ = mutex.release();
    return 0;
}

std::uint32_t StateFile::PowerCycle(const Place &place)
{
    // A mapped file cannot be replaced here, and the lock is the system's
    // (a holder that dies lets go of it): the state is reset under it.
    std::unique_ptr<StateFile> file;
    if (const std::uint32_t status = Open(place, file); status != 0)
        return status;
    if (const std::uint32_t status = file->Lock(); status != 0)
        return status;
    file->Page().PutInUse(BoardState{});
    file->Unlock();
    return 0;
}

StateFile::StateFile(StatePage *page, const Place &place, const StatePage::Boot &boot)
    : page_(page), path_(place.path), boot_(boot)
{
}

StateFile::~StateFile()
{
    UnmapViewOfFile(page_);
    if (lock_ != nullptr)
        CloseHandle(static_cast<HANDLE>(lock_));
}

bool StateFile::Current() const
{
    // Every program maps the one named mapping, which keeps the file as it
    // is while mapped; only what is written into it can differ.
    return page_->Fits(boot_);
}

std::uint32_t StateFile::Lock()
{
    if (const std::uint32_t status = Take(static_cast<HANDLE>(lock_), 0);
        status != c6::status::kBusy)
        return status;
    const auto start = std::chrono::steady_clock::now();
    const std::uint32_t status = Take(static_cast<HANDLE>(lock_), kWaitMs);
    platform::Debug([&] {
        return LockWaitText(path_, start, page_->holder.load(std::memory_order_relaxed),
                            status == c6::status::kBusy);
    });
    return status;
}

void StateFile::Unlock() { ReleaseMutex(static_cast<HANDLE>(lock_)); }

std::uint32_t StateFile::Held(bool &held)
{
    const std::uint32_t status = Take(static_cast<HANDLE>(lock_), 0);
    held = status == c6::status::kBusy;
    if (status == 0)
        Unlock();
    return held ? 0 : status;
}

} // namespace dacbench::sim
