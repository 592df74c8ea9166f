#include "ErrorBox.h"

#include "Text.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QTextBoundaryFinder>

namespace dacbench::app {

namespace errorbox {
namespace {

// Used when the process has no executable name to take the title from.
const char kFallbackTitle[] = "dacbench";

void ShowModal(QWidget *parent, const QString &title, const QString &text)
{
    CreateBox(parent, title, text)->exec();
}

Presenter &CurrentPresenter()
{
    static Presenter presenter = ShowModal;
    return presenter;
}

// Where text may be cut at `at` without splitting a character: a surrogate
// pair, or a letter and its combining marks, stay whole. The boundary at or
// before `at` (towards 0), or at or after it.
qsizetype CharacterBoundary(const QString &text, qsizetype at, bool before)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(at);
    if (finder.isAtBoundary())
        return at;
    const qsizetype boundary = before ? finder.toPreviousBoundary() : finder.toNextBoundary();
    return boundary < 0 ? at : boundary;
}

} // namespace

std::unique_ptr<QMessageBox> CreateBox(QWidget *parent, const QString &title, const QString &text)
{
    auto box =
        std::make_unique<QMessageBox>(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
    // The text is the user's own, as typed: never markup to render, nor a
    // link or an image to load.
    box->setTextFormat(Qt::PlainText);
    return box;
}

QString ApplicationTitle(const QString &executablePath)
{
    QString name = QFileInfo(executablePath).fileName();
    if (const qsizetype dot = name.indexOf(QLatin1Char('.')); dot >= 0)
        name.truncate(dot);
    if (name.isEmpty())
        return QString::fromLatin1(kFallbackTitle);
    return name.left(1) + name.mid(1).toLower();
}

QString Visible(const QString &message)
{
    QString shown = message;
    return shown.replace(QChar(0), QChar(0x2400));
}

QString MessageText(const QString &message)
{
    // The rule every front end's messages follow, asked of the last
    // character alone, so that the message itself is never re-encoded.
    const std::string last = message.right(1).toStdString();
    return frontend::Sentence(last) == last ? message : message + QLatin1Char('.');
}

QString Shortened(const QString &text)
{
    if (text.size() <= kLongestShown)
        return text;
    const qsizetype tail = kLongestShown / 4;
    const qsizetype head = kLongestShown - tail - 1;
    const qsizetype headEnd = CharacterBoundary(text, head, true);
    const qsizetype tailStart = CharacterBoundary(text, text.size() - tail, false);
    return text.left(headEnd) + QChar(0x2026) + text.mid(tailStart);
}

void SetPresenter(Presenter presenter)
{
    CurrentPresenter() = presenter ? std::move(presenter) : Presenter(ShowModal);
}

void Show(QWidget *parent, const QString &message)
{
    CurrentPresenter()(parent, ApplicationTitle(QCoreApplication::applicationFilePath()),
                       Shortened(MessageText(Visible(message))));
}

} // namespace errorbox

} // namespace dacbench::app
