// Files on Windows: paths are UTF-16 to the system, UTF-8 to us.
#include "Files.h"

#include "SystemText.h"

#include <windows.h>
// windows.h names ReplaceFileA or ReplaceFileW ReplaceFile; ours is
// dacbench::platform::ReplaceFile.
#undef ReplaceFile

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace dacbench::platform {
namespace {

class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    HANDLE get() const { return handle_; }
    bool Ok() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

// The system's text ends with a line break, which a message in the middle of
// a line must not carry.
std::string CannotRead(DWORD error)
{
    std::string text = SystemText(error);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return "cannot read it: " + text;
}

// An environment variable in UTF-8, whatever the code page; nothing when it
// is unset or empty.
std::optional<std::string> Variable(const wchar_t *name)
{
    const wchar_t *value = _wgetenv(name);
    if (value == nullptr || value[0] == L'\0')
        return std::nullopt;
    return Utf8Of(std::wstring_view(value));
}

} // namespace

TextFile ReadTextFile(const std::string &path, std::size_t limit)
{
    // Backup semantics only so that a folder opens too, to be refused below
    // for what it is.
    const Handle handle(CreateFileW(PathOf(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle.Ok()) {
        const DWORD error = GetLastError();
        const bool absent = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return {.openError = absent ? ENOENT : EACCES, .error = CannotRead(error)};
    }
    TextFile file;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(handle.get()) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(handle.get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        file.error = "not a regular file";
    } else {
        file.regular = true;
        char chunk[4096];
        DWORD n = 0;
        BOOL ok = TRUE;
        while ((ok = ReadFile(handle.get(), chunk, sizeof chunk, &n, nullptr)) && n > 0 &&
               file.text.size() <= limit)
            file.text.append(chunk, n);
        if (!ok)
            file.error = CannotRead(GetLastError());
        else if (file.text.size() > limit)
            file.error = "larger than " + std::to_string(limit) + " bytes";
    }
    if (!file.error.empty())
        file.text.clear();
    return file;
}

std::optional<std::string> WhyNotAbsent(const std::string &utf8)
{
    // As on other systems: a link (a symbolic link or junction) to what is
    // not there, or a folder of the path that is a file, is an error.
    const std::filesystem::path path = PathOf(utf8);
    for (std::filesystem::path at = path;; at = at.parent_path()) {
        std::error_code error;
        const auto status = std::filesystem::symlink_status(at, error);
        if (status.type() != std::filesystem::file_type::not_found &&
            status.type() != std::filesystem::file_type::none) {
            if (std::filesystem::is_symlink(status))
                return (at == path ? std::string("it is") : Utf8Of(at) + " is") +
                       " a symbolic link to something that is not there";
            if (at != path && !std::filesystem::is_directory(status))
                return Utf8Of(at) + " is not a folder";
            return std::nullopt;
        }
        if (!at.has_relative_path() || at.parent_path() == at)
            return std::nullopt;
    }
}

OpenedFile OpenForWriting(const std::string &path)
{
    const std::filesystem::path native = PathOf(path);
    std::error_code ignored;
    const auto there = std::filesystem::symlink_status(native, ignored);
    if (std::filesystem::is_symlink(there))
        return {.error = ELOOP, .why = "it is a symbolic link"};
    if (std::filesystem::exists(there) && !std::filesystem::is_regular_file(there))
        return {.why = "it is not a regular file"};
    // Others may read it while it is written, never write it: a second
    // writer is refused (a sharing violation) before the file is emptied.
    int fd = -1;
    const errno_t failed =
        _wsopen_s(&fd, native.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                  _SH_DENYWR, _S_IREAD | _S_IWRITE);
    if (failed != 0 && _doserrno == ERROR_SHARING_VIOLATION)
        return {.error = EBUSY, .why = kHeldByAnotherWriter};
    if (failed != 0)
        return {.error = failed, .why = ErrnoText(failed)};
    return {.fd = fd};
}

int ReplaceFile(const std::string &path, std::string_view text, std::string *why)
{
    const std::filesystem::path target = PathOf(path);
    std::filesystem::path temporary = target;
    temporary += L".new-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                 std::to_wstring(GetCurrentThreadId());
    DWORD error = 0;
    {
        const Handle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.Ok()) {
            error = GetLastError();
            if (why != nullptr)
                *why = SystemText(error);
            return static_cast<int>(error);
        }
        for (std::size_t done = 0; error == 0 && done < text.size();) {
            DWORD n = 0;
            const auto chunk =
                static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1 << 20));
            if (!WriteFile(file.get(), text.data() + done, chunk, &n, nullptr) || n == 0)
                error = GetLastError();
            done += n;
        }
        if (error == 0 && !FlushFileBuffers(file.get()))
            error = GetLastError();
    } // closed here, so that it can be moved or deleted
    if (error == 0 && !MoveFileExW(temporary.c_str(), target.c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = GetLastError();
    if (error != 0) {
        DeleteFileW(temporary.c_str());
        if (why != nullptr)
            *why = SystemText(error);
    }
    return static_cast<int>(error);
}

std::string StateFolder()
{
    const std::optional<std::string> appData = Variable(L"APPDATA");
    if (!appData || !PathOf(*appData).is_absolute())
        return {};
    return Utf8Of(PathOf(*appData) / "dacbench");
}

std::optional<std::string> SystemUsbString(const std::string &, const char *)
{
    // Windows keeps no copy an unprivileged program can read.
    return std::nullopt;
}

} // namespace dacbench::platform
