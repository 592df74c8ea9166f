// Transcripts: every request's record in a file, in the format its extension
// names (.pcap for Wireshark, .csv, .jsonl), written through after each
// request so that a process killed at any moment leaves every finished
// request readable.
//
// A front end starts one in two lines, before it sends anything:
//
//     std::unique_ptr<dacbench::transcript::Transcript> trace;
//     trace = dacbench::transcript::Open(path); // throws dacbench::transcript::Error: exit 2
//
// and it records every request c6::Send makes, from any thread, until it is
// closed or destroyed.
#pragma once

#include "Formats.h"
#include "Listening.h"
#include "Record.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace dacbench::transcript {

/// A transcript that cannot be made or written: an extension that names no
/// format, a path that cannot be created, a failed write. The message names
/// the file and says why.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string &message, int code = 0)
        : std::runtime_error(message), code_(code)
    {
    }
    /// The errno value when the system refused (to create, write or close
    /// the file, or to follow a link: ELOOP); 0 when the path names no
    /// format, or names something other than a regular file.
    int code() const noexcept { return code_; }

private:
    int code_;
};

/// The format `path`'s extension names: .pcap, .csv or .jsonl, in any case.
/// Anything else is an Error that lists them.
Format FormatOf(std::string_view path);

/// A transcript file being written, in the format its extension names.
class File {
public:
    /// Creates `path`, or empties the regular file there, and writes the
    /// format's header. One trace a file: while this one is open, another
    /// (of this process or another) is refused with EBUSY, the file as it
    /// was. Like any tool's output file it is made with the
    /// user's umask; but a symbolic link there is refused rather than
    /// followed (so a link planted in a shared folder cannot turn the trace
    /// onto another file), and so is anything that is not a regular file.
    /// Throws Error before anything is written.
    static std::unique_ptr<File> Create(const std::string &path);
    ~File();
    File(const File &) = delete;
    File &operator=(const File &) = delete;

    /// Writes the record through to the file. A failure is kept (Failure()),
    /// the part of the record that was written is cut off again, and later
    /// records are dropped: the file stays readable up to the last whole one.
    void Write(const Record &record);

    /// Why a write failed ("writing trace file 'trace.pcap': No space left
    /// on device"), or nothing while every record is written.
    const std::optional<Error> &Failure() const { return failure_; }
    /// Whether a write failed, asked from any thread; once it says so,
    /// Failure() may be read from any thread too (it changes no more).
    bool Failed() const { return failed_.load(std::memory_order_acquire); }

    /// Closes the file; throws Error when a write or the close failed.
    void Close();

    const std::string &Path() const { return path_; }

private:
    File(std::string path, Format format, int fd);
    void Put(std::string_view bytes);

    std::string path_;
    Format format_;
    int fd_;
    std::uint64_t written_ = 0; ///< the bytes of the whole records so far
    std::uint64_t nextUrb_ = 1;
    std::string buffer_; ///< the record being written; its room is kept
    std::optional<Error> failure_;
    std::atomic<bool> failed_{false}; // failure_ is set, and stays as it is
};

/// A file taking every request's record while this lives.
class Transcript final : private Sink {
public:
    explicit Transcript(std::unique_ptr<File> file);
    ~Transcript();

    /// Stops listening and closes the file; throws Error when a record could
    /// not be written, so that a front end can say so and fail (a destroyed
    /// Transcript closes silently).
    void Close();

    const std::string &Path() const { return path_; }

    /// Why a record could not be written (File::Failure), or nothing. Read
    /// it on the thread that sends, after a request: a front end stops there.
    const std::optional<Error> &Failure() const { return file_->Failure(); }
    /// File::Failed: whether a record could not be written, from any thread.
    bool Failed() const { return file_->Failed(); }

private:
    void Take(const Record &record) noexcept override;

    std::string path_;
    std::unique_ptr<File> file_;
    std::optional<Listening> listening_;
};

/// Start a transcript at `path` (see File::Create); throws Error.
std::unique_ptr<Transcript> Open(const std::string &path);

} // namespace dacbench::transcript
