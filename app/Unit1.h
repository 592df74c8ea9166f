// The main window: TForm1, laid out by Unit1.ui, with one member function per
// event handler. Each panel's handlers, and the connects that wire them, live
// in a file of their own in panels/.
#pragma once

#include "MonitorRows.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Ui {
class TForm1;
}
namespace dacbench::frontend {
struct Setup;
}
class QAction;
class QMenu;
class QTimer;

namespace dacbench::app {

class BoardMonitor;
class RequestLogButton;
namespace kept {
struct WindowState;
}
class RequestLogModel;
class RequestLogWindow;

/// Where the window keeps its fields between runs.
struct KeptFields {
    /// Its state file (kept::StateFile()): its fields are restored from it
    /// at start and written to it a moment after a change (at most once a
    /// second) and on close. "": nothing is kept.
    std::string stateFile;
    /// Start from the design's texts rather than the kept ones (--clean);
    /// the recent setups are still read, and the fields kept from then on.
    bool clean = false;
};

class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(QWidget *parent = nullptr, KeptFields kept = {});
    ~TForm1() override;

    /// Report a device request's status in the status line: empty on lime for
    /// 0, otherwise "<code>: <system text>" on red.
    void ShowRequestStatus(std::uint32_t status);

    /// Show the request log's window ("Request log…", Ctrl+L), made on first
    /// use, in front. The log itself records from the window's creation on.
    RequestLogWindow *OpenRequestLog();

    /// Show the board monitor ("Board monitor…", Ctrl+B), made on first use,
    /// in front. It reads the board while it is open.
    BoardMonitor *OpenBoardMonitor();

    /// How the request log's and the board monitor's titles name the board
    /// ("simulated board", "USB board 1209:0001, serial 42"): asked each time
    /// one opens.
    void SetBoardName(std::function<QString()> boardName);

    /// The status layout the board monitor reads blocks in (the built-in one
    /// unless told), and the note it shows of it: which layout, or why there
    /// is none. For a monitor made after the call.
    void SetStatusLayout(sketch::monitor::BlockReader reader, QString note);

    /// Watches the session's transcript: `failure` says why it stopped
    /// being written, or nothing; it is asked every kTraceWatchMs on this
    /// thread. The first failure is said once in an error box and marks the
    /// "Request log…" button; the window goes on.
    static constexpr int kTraceWatchMs = 250;
    void WatchTrace(std::function<std::optional<QString>()> failure);

    /// The "Request log…" button's state: failures since the log was last
    /// opened, and any other mark that asks the user to look at the log.
    RequestLogButton &LogButton() { return *requestLogButton; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    using Handler = void (TForm1::*)(QObject *);

    // Event handlers, reached only through RunHandler, so that a failure that
    // leaves one reaches the error box and never unwinds into Qt.
    void FormCreate(QObject *Sender);
    void ReadButtonClick(QObject *Sender);         // panels/LowLevelPanel.cpp
    void WriteButtonClick(QObject *Sender);        // panels/LowLevelPanel.cpp
    void WriteDataEditChange(QObject *Sender);     // panels/LowLevelPanel.cpp
    void aFriendlyEditChanged(QObject *Sender);    // panels/RampPanel.cpp
    void FriendlyEditChange(QObject *Sender);      // panels/RampPanel.cpp
    void FriendlyButtonClick(QObject *Sender);     // panels/RampPanel.cpp
    void startDACClick(QObject *Sender);           // panels/DacButtons.cpp
    void stopDACClick(QObject *Sender);            // panels/DacButtons.cpp
    void InitTickRateButtonClick(QObject *Sender); // panels/TickPanel.cpp
    void SaveSetupClick(QObject *Sender);          // panels/SetupPanel.cpp
    void OpenSetupClick(QObject *Sender);          // panels/SetupPanel.cpp
    void OpenRecentSetupClick(QObject *Sender);    // panels/SetupPanel.cpp: Sender, its QAction

    /// Run a handler; a failure that leaves it goes to the error box and the
    /// window carries on with all its state.
    void RunHandler(Handler handler, QObject *sender) noexcept;

    /// Connect a control's signal to a handler, through RunHandler.
    template <typename Control, typename Signal>
    void On(Control *control, Signal signal, Handler handler)
    {
        connect(control, signal, this, [this, control, handler] { RunHandler(handler, control); });
    }

    // Each panel connects its own controls (in its file in panels/).
    void ConnectLowLevelPanels();
    void ConnectRampPanel();
    void ConnectDacButtons();
    void ConnectTickPanel();
    void ConnectSetupPanel();

    // Setups (panels/SetupPanel.cpp).
    void OpenSetup(const QString &path); // fills the fields, asks whether to apply it
    void FillFromSetup(const frontend::Setup &setup);
    void ApplySetup(const frontend::Setup &setup);
    void ShowRecentSetups();
    QString SetupFolder() const;

    // The kept fields (panels/SetupPanel.cpp): restored before any handler
    // is connected, as the design's texts are put in place.
    bool RestoreFields(const kept::WindowState &state);
    void WatchKeptFields();
    void KeepSoon();
    void KeepNow() noexcept;

    /// Draw the ramp text's record in the ramp picture, timed by the rate
    /// field. Not a handler: it shows what it cannot draw in the picture.
    void ShowRampPicture();
    void CentreOnScreen();
    void ConnectRequestLog();
    void ConnectBoardMonitor();
    QString BoardName() const;

    std::unique_ptr<Ui::TForm1> ui;
    std::unique_ptr<RequestLogModel> requestLog;
    RequestLogWindow *requestLogWindow = nullptr; // a child of the window, made on first use
    std::unique_ptr<RequestLogButton> requestLogButton;
    BoardMonitor *boardMonitor = nullptr; // a child of the window, made on first use
    sketch::monitor::BlockReader monitorReader;
    QString monitorLayoutNote;
    std::function<QString()> boardName;
    std::string stateFile;                 // the kept fields' file, or ""
    QTimer *keepTimer = nullptr;           // runs while a change is not yet written
    bool keepPending = false;              // a change not yet written
    bool keepFailed = false;               // said once on stderr
    std::vector<std::string> recentSetups; // UTF-8 paths, the newest first
    std::string setupNote;                 // the note of the setup opened last, kept on save
    QMenu *recentMenu = nullptr;
};

} // namespace dacbench::app
