#include "Unit1.h"

#include "BoardMonitor.h"
#include "ByteText.h"
#include "Colours.h"
#include "ErrorBox.h"
#include "Input.h"
#include "KeptState.h"
#include "RequestLog.h"
#include "RequestLogButton.h"
#include "RequestLogWindow.h"
#include "Text.h"
#include "ui_Unit1.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <exception>

namespace dacbench::app {

namespace {

// The program's name, for what it says on stderr.
QString ProgramName() { return QFileInfo(QCoreApplication::applicationFilePath()).fileName(); }

} // namespace

TForm1::TForm1(QWidget *parent, KeptFields keptFields)
    : QWidget(parent), ui(std::make_unique<Ui::TForm1>()),
      requestLog(std::make_unique<RequestLogModel>()), stateFile(std::move(keptFields.stateFile))
{
    // Every field gets its initial text here, before any handler is
    // connected, so building the window runs no change handler.
    ui->setupUi(this);
    // Captions size themselves to their text, from the position the design
    // gives them, so a font wider than the design's never cuts one short.
    for (QLabel *caption : ui->ClientArea->findChildren<QLabel *>())
        caption->resize(caption->size().expandedTo(caption->sizeHint()));
    ui->UpDown1->attach(ui->IndexEdit);
    ui->UpDown2->attach(ui->Edit3);
    // The kept fields take the place of the design's texts, before any
    // handler is connected too. A state file that cannot be read is said
    // once, on stderr, and the window starts as designed.
    bool restored = false;
    if (!stateFile.empty()) {
        kept::WindowState state;
        try {
            state = kept::ReadState(stateFile);
        } catch (const kept::StateError &e) {
            std::fprintf(stderr, "%s: %s; the window starts as designed\n",
                         ProgramName().toLocal8Bit().constData(), e.what());
        }
        recentSetups = state.recentSetups;
        if (!keptFields.clean)
            restored = RestoreFields(state);
    }
    // Like any field not yet touched, each shows the start of its text.
    for (QLineEdit *field : findChildren<QLineEdit *>())
        field->setCursorPosition(0);
    ConnectLowLevelPanels();
    ConnectRampPanel();
    ConnectDacButtons();
    ConnectTickPanel();
    ConnectSetupPanel();
    ConnectRequestLog();
    ConnectBoardMonitor();
    CentreOnScreen();
    if (restored) {
        // Kept ramp fields that do not read leave the kept ramp text as it
        // was, said on stderr: the window never opens with an error box.
        try {
            FormCreate(this);
        } catch (const std::exception &failure) {
            std::fprintf(stderr,
                         "%s: the kept ramp fields do not read (%s); the ramp text is "
                         "kept as it was\n",
                         ProgramName().toLocal8Bit().constData(), failure.what());
        }
    } else {
        RunHandler(&TForm1::FormCreate, this);
    }
    WatchKeptFields();
}

TForm1::~TForm1() { KeepNow(); }

void TForm1::closeEvent(QCloseEvent *event)
{
    KeepNow();
    QWidget::closeEvent(event);
}

void TForm1::ConnectRequestLog()
{
    requestLogButton = std::make_unique<RequestLogButton>(*ui->RequestLogButton);
    // A failure the open log shows is seen as it comes.
    connect(requestLog.get(), &RequestLogModel::Failed, this, [this](std::uint64_t count) {
        if (requestLogWindow == nullptr || !requestLogWindow->isVisible())
            requestLogButton->Failed(count);
    });
    connect(ui->RequestLogButton, &QPushButton::clicked, this, &TForm1::OpenRequestLog);
    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_L), this);
    connect(shortcut, &QShortcut::activated, this, &TForm1::OpenRequestLog);
}

void TForm1::ConnectBoardMonitor()
{
    connect(ui->BoardMonitorButton, &QPushButton::clicked, this, &TForm1::OpenBoardMonitor);
    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_B), this);
    connect(shortcut, &QShortcut::activated, this, &TForm1::OpenBoardMonitor);
}

void TForm1::SetBoardName(std::function<QString()> name) { boardName = std::move(name); }

void TForm1::WatchTrace(std::function<std::optional<QString>()> failure)
{
    auto *watch = new QTimer(this);
    connect(watch, &QTimer::timeout, this, [this, watch, failure = std::move(failure)] {
        const std::optional<QString> failed = failure();
        if (!failed)
            return;
        watch->stop();
        watch->deleteLater();
        LogButton().SetMark(QStringLiteral("trace write failed"));
        errorbox::Show(this, *failed + QStringLiteral("; the window goes on, its requests "
                                                      "unrecorded"));
    });
    watch->start(kTraceWatchMs);
}

void TForm1::SetStatusLayout(sketch::monitor::BlockReader reader, QString note)
{
    monitorReader = std::move(reader);
    monitorLayoutNote = std::move(note);
}

QString TForm1::BoardName() const { return boardName ? boardName() : QStringLiteral("the board"); }

RequestLogWindow *TForm1::OpenRequestLog()
{
    if (requestLogWindow == nullptr)
        requestLogWindow = new RequestLogWindow(*requestLog, this);
    requestLogWindow->setWindowTitle(QStringLiteral("Request log: ") + BoardName());
    requestLogWindow->show(); // with every request so far
    requestLogWindow->raise();
    requestLogWindow->activateWindow();
    requestLogButton->Seen();
    return requestLogWindow;
}

BoardMonitor *TForm1::OpenBoardMonitor()
{
    if (boardMonitor == nullptr)
        boardMonitor = new BoardMonitor(this, monitorReader, monitorLayoutNote);
    boardMonitor->setWindowTitle(QStringLiteral("Board monitor: ") + BoardName());
    boardMonitor->show();
    boardMonitor->raise();
    boardMonitor->activateWindow();
    return boardMonitor;
}

// Centred on the screen's available area. A window larger than the area (a
// small screen, or a large scale factor) opens fitted to it, at its top-left
// corner, and its scroll bars show the rest; the controls keep their places.
void TForm1::CentreOnScreen()
{
    if (const QScreen *screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        // The frame's own size: what the platform knows of it once the window
        // exists (a window manager may tell it only later; until then it
        // counts as nothing).
        winId();
        const QSize frame = frameGeometry().size() - size();
        resize(size().boundedTo(area.size() - frame));
        const QRect centred =
            QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, frameGeometry().size(), area);
        move(std::max(centred.left(), area.left()), std::max(centred.top(), area.top()));
    }
}

void TForm1::RunHandler(Handler handler, QObject *sender) noexcept
{
    try {
        (this->*handler)(sender);
    } catch (const bytetext::ConversionError &failure) {
        // what(), a C string, would stop at a NUL in the quoted text.
        errorbox::Show(this, QString::fromStdString(failure.message()));
    } catch (const frontend::Refusal &failure) {
        errorbox::Show(this, QString::fromStdString(failure.message()));
    } catch (const std::exception &failure) {
        errorbox::Show(this, QString::fromUtf8(failure.what()));
    } catch (...) {
        errorbox::Show(this, QStringLiteral("Unexpected failure"));
    }
}

void TForm1::ShowRequestStatus(std::uint32_t status)
{
    QPalette palette = ui->SuccLabel->palette();
    if (status == 0) {
        ui->SuccLabel->setText(QString());
        palette.setColor(QPalette::Window, colours::kSuccess);
    } else {
        // "32: Broken pipe", as every front end words a status.
        ui->SuccLabel->setText(QString::fromStdString(frontend::StatusLine(status)));
        palette.setColor(QPalette::Window, colours::kFailure);
    }
    ui->SuccLabel->setPalette(palette);
}

void TForm1::FormCreate(QObject *)
{
    // The ramp text shows the bytes of the default ramp fields from the start.
    aFriendlyEditChanged(this);
}

// The window's default button is "Output ramp now": Enter alone in any
// control that is not a button clicks it. A focused button takes Enter itself
// (every button is autoDefault), so the key never reaches here from one.
void TForm1::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const auto modifiers = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier |
                                                 Qt::AltModifier | Qt::MetaModifier);
    if (enter && modifiers == Qt::NoModifier) {
        ui->FriendlyButton->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace dacbench::app
