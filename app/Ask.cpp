/*
 * Puts the window's questions to the user through one Answerer shared by the whole program. YesNo,
 * FileName and Notice look up their function there and fall back to the modal dialog built here
 * when it is empty. Titles and shortened notice texts are made before that choice, so a
 * replacement receives just what the dialog would.
 */
#include "Ask.h"

#include "ErrorBox.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace dacbench::app {

namespace ask {
namespace {

Answerer &Current()
{
    // Made on first use and kept until the program ends; nothing locks it, so it must not be
    // replaced while another thread asks.
    static Answerer answerer;
    return answerer;
}

QString Title() { return errorbox::ApplicationTitle(QCoreApplication::applicationFilePath()); }

bool AskYesNo(QWidget *parent, const QString &title, const QString &question)
{
    QMessageBox box(QMessageBox::Question, title, question, QMessageBox::Yes | QMessageBox::No,
                    parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    // Escape counts as No here, because No is the one button with a rejecting role.
    return box.exec() == QMessageBox::Yes;
}

QString AskFile(QWidget *parent, const QString &caption, const QString &folder, FileFor purpose)
{
    QFileDialog dialog(parent, caption, folder);
    dialog.setNameFilters({QStringLiteral("Setups (*.json)"), QStringLiteral("All files (*)")});
    if (purpose == FileFor::Saving) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // A name typed without an extension gets one: "ramp" comes back as "ramp.json".
        dialog.setDefaultSuffix(QStringLiteral("json"));
    } else {
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

void ShowNotice(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

void SetAnswerer(Answerer answerer) { Current() = std::move(answerer); }

bool YesNo(QWidget *parent, const QString &question)
{
    const auto &ask = Current().yesNo;
    return (ask ? ask : AskYesNo)(parent, Title(), question);
}

QString FileName(QWidget *parent, const QString &caption, const QString &folder, FileFor purpose)
{
    const auto &ask = Current().file;
    return (ask ? ask : AskFile)(parent, caption, folder, purpose);
}

void Notice(QWidget *parent, const QString &text)
{
    const auto &show = Current().notice;
    (show ? show : ShowNotice)(parent, Title(), errorbox::Shortened(text));
}

} // namespace ask

} // namespace dacbench::app
