// What the "Request log…" button says, in one place: how many requests have
// failed since the log was last opened, and any other reason to look at the
// log (a mark such as "trace write failed"). While there is any, the button
// is red and names them: "Request log… (3 failed)". The window's status line
// keeps its own behaviour; this is how a failure it does not show (start,
// stop, tick) is seen without opening anything.
#pragma once

#include <QPalette>
#include <QString>

#include <cstdint>

class QPushButton;

namespace dacbench::app {

class RequestLogButton {
public:
    /// Shows its state on `button`, which it does not own.
    explicit RequestLogButton(QPushButton &button);

    /// `count` more requests failed.
    void Failed(std::uint64_t count);
    /// Another reason to look at the log, said in a few words; an empty
    /// mark takes it away. Opening the log keeps it.
    void SetMark(const QString &mark);
    /// The log was opened: the failures so far have been seen.
    void Seen();

    std::uint64_t FailedCount() const { return failed_; }

private:
    void Show();

    QPushButton &button_;
    const QString caption_; // the button's own caption, "Request log…"
    const QPalette ownPalette_;
    std::uint64_t failed_ = 0;
    QString mark_;
};

} // namespace dacbench::app
