#include "ErrorBox.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

namespace errorbox {
namespace {

// Used when the process has no executable name to take the title from.
const char kFallbackTitle[] = "dacbench";

void ShowModal(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::critical(parent, title, text, QMessageBox::Ok);
}

Presenter &CurrentPresenter()
{
    static Presenter presenter = ShowModal;
    return presenter;
}

} // namespace

QString ApplicationTitle(const QString &executablePath)
{
    QString name = QFileInfo(executablePath).fileName();
    if (const qsizetype dot = name.indexOf(QLatin1Char('.')); dot >= 0)
        name.truncate(dot);
    if (name.isEmpty())
        return QString::fromLatin1(kFallbackTitle);
    return name.left(1) + name.mid(1).toLower();
}

QString MessageText(const QString &message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + QLatin1Char('.');
    return message;
}

QString Shortened(const QString &text)
{
    if (text.size() <= kLongestShown)
        return text;
    const qsizetype tail = kLongestShown / 4;
    const qsizetype head = kLongestShown - tail - 1;
    return text.left(head) + QChar(0x2026) + text.right(tail);
}

void SetPresenter(Presenter presenter)
{
    CurrentPresenter() = presenter ? std::move(presenter) : Presenter(ShowModal);
}

void Show(QWidget *parent, const QString &message)
{
    CurrentPresenter()(parent, ApplicationTitle(QCoreApplication::applicationFilePath()),
                       Shortened(MessageText(message)));
}

} // namespace errorbox
