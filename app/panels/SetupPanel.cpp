// Setups in the window: "Save setup…" writes the window's fields (the tick,
// and the ramp of the channel in dac#) over what the board gives of the rest;
// "Open setup…" fills the fields from a setup file and asks before applying
// it. Also the window's own fields kept between runs, and the recent setups.
#include "Ask.h"
#include "ByteText.h"
#include "Input.h"
#include "KeptState.h"
#include "PanelSupport.h"
#include "Setup.h"
#include "SetupBoard.h"
#include "StatusLayout.h"
#include "Text.h"
#include "Unit1.h"
#include "UpDown.h"
#include "ui_Unit1.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTimer>

#include <cstdio>
#include <stdexcept>

namespace dacbench::app {

using bytetext::TextToInteger;
using panels::Text;

namespace {

// The time a change waits before it is written: so a killed window loses
// at most the last second, and a burst of typing is written once.
constexpr int kKeepAfterMs = 1000;

const QString kApplyQuestion = QStringLiteral("Apply to the board now?");

std::string PathText(const QString &path) { return path.toStdString(); }

// The fields a user can type into, whose texts are kept.
std::vector<QLineEdit *> KeptEdits(const QWidget *area)
{
    std::vector<QLineEdit *> edits;
    for (QLineEdit *edit : area->findChildren<QLineEdit *>())
        if (!edit->isReadOnly() && !edit->objectName().isEmpty())
            edits.push_back(edit);
    return edits;
}

} // namespace

void TForm1::ConnectSetupPanel()
{
    On(ui->SaveSetupButton, &QPushButton::clicked, &TForm1::SaveSetupClick);
    On(ui->OpenSetupButton, &QPushButton::clicked, &TForm1::OpenSetupClick);
    auto *save = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    connect(save, &QShortcut::activated, this,
            [this] { RunHandler(&TForm1::SaveSetupClick, this); });
    auto *open = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), this);
    connect(open, &QShortcut::activated, this,
            [this] { RunHandler(&TForm1::OpenSetupClick, this); });
    ShowRecentSetups();
}

// ---- save -----------------------------------------------------------------------------

void TForm1::SaveSetupClick(QObject *)
{
    // The window's fields first: one that does not read, or that a setup
    // cannot hold, stops here with nothing asked, read or written.
    const std::int32_t hz = TextToInteger(Text(ui->HzEdit));
    frontend::CheckTickRate(hz);
    const std::int32_t number = TextToInteger(Text(ui->DACNumEdit));
    if (number < 0 || number >= c6::kChannelCount)
        throw std::out_of_range(
            frontend::OutOfRangeText("The DAC number", number, "a setup", c6::kChannelCount - 1));
    const auto channel = static_cast<std::uint16_t>(number);
    const c6::RampRecord ramp =
        frontend::CheckRamp({.bias = TextToInteger(Text(ui->BiasEdit)),
                             .amplitude = TextToInteger(Text(ui->AmplitudeEdit)),
                             .up = TextToInteger(Text(ui->RampDurationEdit)),
                             .hold = TextToInteger(Text(ui->HoldDurationEdit)),
                             .down = TextToInteger(Text(ui->OuttroDurationEdit))});

    const QString path =
        ask::FileName(this, QStringLiteral("Save setup"), SetupFolder(), ask::FileFor::Saving);
    if (path.isEmpty())
        return;

    // The rest is the board's, as far as it gives it, read in the status
    // layout the window was started with (none when its file did not read).
    const frontend::StatusLayout *layout = monitorReader.Layout();
    frontend::Capture capture;
    if (layout != nullptr)
        capture = frontend::CaptureSetup(*layout);
    frontend::Setup setup =
        layout != nullptr && capture.Ok() ? capture.captured.setup : frontend::Setup{};
    setup.tickHz = hz;
    const frontend::ChannelSetup *onBoard = setup.Find(channel);
    setup.Put({.channel = channel,
               .ramp = ramp,
               .state = onBoard != nullptr ? onBoard->state : frontend::ChannelState::Loaded});
    setup.note = setupNote;
    frontend::WriteSetupFile(PathText(path), setup);
    kept::Remember(recentSetups, PathText(path));
    ShowRecentSetups();
    KeepSoon();

    QString missing;
    if (layout == nullptr) {
        missing = QStringLiteral("the board's channels were not read: the status layout cannot be "
                                 "used");
    } else if (!capture.Ok()) {
        missing = QStringLiteral("the board's channels could not be read (%1)")
                      .arg(QString::fromStdString(
                          frontend::FailureText(*capture.request, capture.status)));
    } else {
        for (const frontend::Captured::Unread &part : capture.captured.unread)
            if (part.channel) // the window gave the tick
                missing += QStringLiteral("\n") + QString::fromStdString(part.text);
    }
    if (!missing.isEmpty())
        ask::Notice(this, QStringLiteral("Saved %1 with the window's fields; left out what the "
                                         "board did not give: %2")
                              .arg(QDir::toNativeSeparators(path), missing));
}

// ---- open -----------------------------------------------------------------------------

void TForm1::OpenSetupClick(QObject *)
{
    const QString path =
        ask::FileName(this, QStringLiteral("Open setup"), SetupFolder(), ask::FileFor::Opening);
    if (!path.isEmpty())
        OpenSetup(path);
}

void TForm1::OpenRecentSetupClick(QObject *Sender)
{
    OpenSetup(static_cast<QAction *>(Sender)->data().toString());
}

void TForm1::OpenSetup(const QString &path)
{
    // Read and checked whole: a file that does not read changes nothing.
    const frontend::Setup setup = frontend::ReadSetupFile(PathText(path));
    FillFromSetup(setup);
    setupNote = setup.note;
    kept::Remember(recentSetups, PathText(path));
    ShowRecentSetups();
    KeepSoon();
    if (ask::YesNo(this, kApplyQuestion))
        ApplySetup(setup);
}

void TForm1::FillFromSetup(const frontend::Setup &setup)
{
    if (setup.tickHz)
        ui->HzEdit->setText(QString::number(*setup.tickHz));
    if (setup.channels.empty())
        return;
    // The channel in dac#, when the setup sets it; else its first.
    const frontend::ChannelSetup *shown = nullptr;
    try {
        const std::int32_t number = TextToInteger(Text(ui->DACNumEdit));
        if (number >= 0 && number < c6::kChannelCount)
            shown = setup.Find(static_cast<std::uint16_t>(number));
    } catch (const bytetext::ConversionError &) {
    }
    if (shown == nullptr)
        shown = &setup.channels.front();
    {
        // The six fields change together; the ramp text is rebuilt once,
        // from all of them, below.
        const QSignalBlocker b0(ui->DACNumEdit), b1(ui->BiasEdit), b2(ui->AmplitudeEdit),
            b3(ui->RampDurationEdit), b4(ui->HoldDurationEdit), b5(ui->OuttroDurationEdit);
        ui->DACNumEdit->setText(QString::number(shown->channel));
        ui->BiasEdit->setText(QString::number(shown->ramp.Bias));
        ui->AmplitudeEdit->setText(QString::number(shown->ramp.Amplitude));
        ui->RampDurationEdit->setText(QString::number(shown->ramp.RampDuration));
        ui->HoldDurationEdit->setText(QString::number(shown->ramp.HoldDuration));
        ui->OuttroDurationEdit->setText(QString::number(shown->ramp.OuttroDuration));
    }
    RunHandler(&TForm1::aFriendlyEditChanged, ui->BiasEdit);
    KeepSoon();
}

void TForm1::ApplySetup(const frontend::Setup &setup)
{
    const std::vector<frontend::SetupStep> steps = frontend::SetupSteps(setup);
    const frontend::Applied applied = frontend::ApplySteps(steps);
    ShowRequestStatus(applied.status);
    if (!applied.Ok())
        ask::Notice(this, QStringLiteral("The setup was not applied whole: ") +
                              QString::fromStdString(frontend::ApplyFailureText(steps, applied)));
}

// ---- recent setups ------------------------------------------------------------------------

void TForm1::ShowRecentSetups()
{
    // With none, the button opens a file at once; with some, it offers them.
    if (recentSetups.empty()) {
        ui->OpenSetupButton->setMenu(nullptr);
        return;
    }
    if (recentMenu == nullptr)
        recentMenu = new QMenu(ui->OpenSetupButton);
    // The old entries go once control is back in the event loop: this may
    // run from one of them.
    for (QAction *old : recentMenu->actions()) {
        recentMenu->removeAction(old);
        old->deleteLater();
    }
    QAction *choose = recentMenu->addAction(QStringLiteral("Open a file…"));
    choose->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(choose, &QAction::triggered, this,
            [this] { RunHandler(&TForm1::OpenSetupClick, this); });
    recentMenu->addSeparator();
    int number = 0;
    for (const std::string &file : recentSetups) {
        const QString path = QString::fromStdString(file);
        // An & in a path is shown as one, not taken for a shortcut.
        QString shown = QDir::toNativeSeparators(path);
        shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction *recent = recentMenu->addAction(QStringLiteral("&%1 %2").arg(++number).arg(shown));
        recent->setData(path);
        connect(recent, &QAction::triggered, this,
                [this, recent] { RunHandler(&TForm1::OpenRecentSetupClick, recent); });
    }
    ui->OpenSetupButton->setMenu(recentMenu);
}

QString TForm1::SetupFolder() const
{
    if (!recentSetups.empty())
        return QFileInfo(QString::fromStdString(recentSetups.front())).absolutePath();
    return QDir::homePath();
}

// ---- the kept fields ----------------------------------------------------------------------

bool TForm1::RestoreFields(const kept::WindowState &state)
{
    bool any = false;
    for (QLineEdit *edit : KeptEdits(ui->ClientArea)) {
        const auto text = state.fields.find(edit->objectName().toStdString());
        if (text != state.fields.end()) {
            edit->setText(QString::fromStdString(text->second));
            any = true;
        }
    }
    for (UpDown *spinner : ui->ClientArea->findChildren<UpDown *>()) {
        const auto position = state.spinners.find(spinner->objectName().toStdString());
        if (position != state.spinners.end()) {
            spinner->setPosition(position->second);
            any = true;
        }
    }
    return any;
}

void TForm1::WatchKeptFields()
{
    if (stateFile.empty())
        return;
    keepTimer = new QTimer(this);
    keepTimer->setSingleShot(true);
    connect(keepTimer, &QTimer::timeout, this, &TForm1::KeepNow);
    for (QLineEdit *edit : ui->ClientArea->findChildren<QLineEdit *>()) // spinners show in theirs
        connect(edit, &QLineEdit::textChanged, this, &TForm1::KeepSoon);
}

void TForm1::KeepSoon()
{
    if (keepTimer == nullptr)
        return;
    keepPending = true;
    if (!keepTimer->isActive())
        keepTimer->start(kKeepAfterMs);
}

void TForm1::KeepNow() noexcept
{
    // The timer has stopped by the time it calls this: what is to be
    // written is said by keepPending.
    if (!keepPending)
        return;
    keepPending = false;
    keepTimer->stop();
    try {
        kept::WindowState state{.recentSetups = recentSetups};
        for (QLineEdit *edit : KeptEdits(ui->ClientArea))
            state.fields[edit->objectName().toStdString()] = Text(edit);
        for (UpDown *spinner : ui->ClientArea->findChildren<UpDown *>())
            state.spinners[spinner->objectName().toStdString()] = spinner->position();
        kept::WriteState(stateFile, state);
    } catch (const std::exception &e) {
        // Said once; the window goes on, and tries again at the next change.
        if (!keepFailed)
            std::fprintf(stderr, "%s: %s\n",
                         QFileInfo(QCoreApplication::applicationFilePath())
                             .fileName()
                             .toLocal8Bit()
                             .constData(),
                         e.what());
        keepFailed = true;
    }
}

} // namespace dacbench::app
