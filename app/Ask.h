// What the window asks the user besides the error box: a yes-or-no question,
// a file to save to or open, and a notice. Each is a modal dialog, titled
// with the application's title; tests put recorders in their place, so that
// a test never blocks on one.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace dacbench::app {

namespace ask {

/// A file dialog's purpose.
enum class FileFor { Saving, Opening };

/// What answers the window's questions. An empty member is answered by the
/// modal dialog.
struct Answerer {
    /// A question with Yes and No, No the default: whether Yes was chosen.
    std::function<bool(QWidget *parent, const QString &title, const QString &question)> yesNo;
    /// A file of setups (*.json) to save to or open, starting in `folder`:
    /// its path, or "" when the user cancelled.
    std::function<QString(QWidget *parent, const QString &caption, const QString &folder,
                          FileFor purpose)>
        file;
    /// A notice with an OK button (a warning icon).
    std::function<void(QWidget *parent, const QString &title, const QString &text)> notice;
};

/// Replace the answerer; Answerer{} restores the modal dialogs.
void SetAnswerer(Answerer answerer);

bool YesNo(QWidget *parent, const QString &question);
QString FileName(QWidget *parent, const QString &caption, const QString &folder, FileFor purpose);
void Notice(QWidget *parent, const QString &text);

} // namespace ask

} // namespace dacbench::app
