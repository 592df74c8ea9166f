// The application's error box: how a failure that leaves a handler is shown.
#pragma once

#include <QString>

#include <functional>
#include <memory>

class QMessageBox;
class QWidget;

namespace dacbench::app {

namespace errorbox {

/// The application's title from its executable's file name: the name without
/// its folder, cut at its first full stop, every character after the first in
/// lower case ("BENCHTOOL.EXE" gives "Benchtool", "dac.test.exe" "dac").
QString ApplicationTitle(const QString &executablePath);

/// A message with each NUL character shown as the symbol for NUL (U+2400),
/// so a pasted NUL neither cuts the text short nor disappears.
QString Visible(const QString &message);

/// The box's text for a failure's message: a full stop is appended when the
/// message is not empty and its last character's code is above that of the
/// full stop (letters, digits, ':' and '?' get one; '.', '!', ')', quotes and
/// blanks do not).
QString MessageText(const QString &message);

/// The text as the box can show it: a text of more than kLongestShown
/// UTF-16 units (a pasted block of byte text with no separators, quoted
/// whole) keeps its beginning and end around an ellipsis, so the box still
/// fits the screen and its OK button can be reached. The cuts fall between
/// characters (never inside a surrogate pair or a combining sequence).
inline constexpr qsizetype kLongestShown = 1000;
QString Shortened(const QString &text);

/// The modal box itself: the error icon, `title`, `text` shown as plain text
/// (typed markup is shown as typed, never rendered) and one OK button.
std::unique_ptr<QMessageBox> CreateBox(QWidget *parent, const QString &title, const QString &text);

/// What shows the box. The default is a modal box with the error icon and an
/// OK button; tests put a recorder in its place.
using Presenter = std::function<void(QWidget *parent, const QString &title, const QString &text)>;

/// Replace the presenter; an empty one restores the modal box.
void SetPresenter(Presenter presenter);

/// Show `message` in the error box over `parent`, titled with the
/// application's title.
void Show(QWidget *parent, const QString &message);

} // namespace errorbox

} // namespace dacbench::app
