#include "Transcript.h"

#include "Files.h"
#include "SystemText.h"
#include "Text.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <system_error>

namespace dacbench::transcript {
namespace {

// The words for an errno value of the C library's file calls.
std::string ErrnoText(int error)
{
    return frontend::TrimControlAndBlank(platform::ErrnoText(error));
}

// How a path is named in messages: safe to show on a terminal.
std::string Named(std::string_view path) { return "'" + frontend::Printable(path) + "'"; }

std::string Lowered(std::string_view text)
{
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered;
}

// Opens the path for writing as a new or emptied file: never through a
// symbolic link at its end, and only ever a regular file.
int OpenForWriting(const std::string &path)
{
    const platform::OpenedFile opened = platform::OpenForWriting(path);
    if (opened.fd >= 0)
        return opened.fd;
    if (opened.error == ELOOP)
        throw Error("cannot create trace file " + Named(path) +
                        ": it is a symbolic link, which a trace is never written through",
                    ELOOP);
    if (opened.error == EBUSY)
        throw Error("cannot create trace file " + Named(path) +
                        ": another trace is being written to it (one file takes one trace)",
                    EBUSY);
    throw Error("cannot create trace file " + Named(path) + ": " + opened.why, opened.error);
}

} // namespace

Format FormatOf(std::string_view path)
{
    const auto slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    const std::string extension =
        dot == std::string_view::npos || dot == 0 ? "" : Lowered(name.substr(dot));
    if (extension == ".pcap")
        return Format::Pcap;
    if (extension == ".csv")
        return Format::Csv;
    if (extension == ".jsonl")
        return Format::JsonLines;
    throw Error("trace file " + Named(path) +
                ": the name must end in .pcap (Wireshark), .csv or .jsonl (JSON Lines)");
}

std::unique_ptr<File> File::Create(const std::string &path)
{
    const Format format = FormatOf(path);
    std::unique_ptr<File> file(new File(path, format, OpenForWriting(path)));
    file->Put(FileHeader(format));
    if (file->failure_)
        throw *file->failure_;
    return file;
}

File::File(std::string path, Format format, int fd)
    : path_(std::move(path)), format_(format), fd_(fd)
{
}

File::~File()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void File::Put(std::string_view bytes)
{
    if (failure_ || fd_ < 0)
        return;
    // One write a record, straight to the system: nothing waits in a buffer
    // of ours for a process that may be killed.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            failure_.emplace("writing trace file " + Named(path_) + ": " + ErrnoText(error), error);
            failed_.store(true, std::memory_order_release);
            // No half record for a reader to trip over (if this fails too,
            // the failure above is still the one to report).
            if (done > 0 && ::ftruncate(fd_, static_cast<off_t>(written_)) != 0)
                done = 0;
            return;
        }
        done += static_cast<std::size_t>(n);
    }
    written_ += bytes.size();
}

void File::Write(const Record &record)
{
    buffer_.clear(); // its room stays for the next record
    Encode(buffer_, format_, record, nextUrb_++);
    Put(buffer_);
}

void File::Close()
{
    if (fd_ < 0)
        return;
    const int closed = ::close(fd_);
    const int error = errno;
    fd_ = -1;
    if (!failure_ && closed != 0 && error != EINTR)
        failure_.emplace("closing trace file " + Named(path_) + ": " + ErrnoText(error), error);
    if (failure_)
        throw *failure_;
}

Transcript::Transcript(std::unique_ptr<File> file) : path_(file->Path()), file_(std::move(file))
{
    listening_.emplace(static_cast<Sink &>(*this));
}

Transcript::~Transcript() { listening_.reset(); }

void Transcript::Close()
{
    listening_.reset(); // no record arrives after this
    file_->Close();
}

void Transcript::Take(const Record &record) noexcept
{
    try {
        file_->Write(record);
    } catch (...) {
        // Out of memory encoding it: the file stays as it was.
    }
}

std::unique_ptr<Transcript> Open(const std::string &path)
{
    return std::make_unique<Transcript>(File::Create(path));
}

} // namespace dacbench::transcript
