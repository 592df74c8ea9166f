// The main window: TForm1, laid out by Unit1.ui, with one member function per
// event handler. The handlers of the panels live in panels/, one file a panel.
#pragma once

#include <QWidget>

#include <cstdint>
#include <memory>

namespace Ui {
class TForm1;
}

class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    /// Report a device request's status in the status line: empty on lime for
    /// 0, otherwise "<code>: <system text>" on red.
    void ShowRequestStatus(std::uint32_t status);

    // Event handlers. Each runs through RunHandler, so a failure that leaves
    // one reaches the error box and never unwinds into Qt.
    void FormCreate(QObject *Sender);
    void ReadButtonClick(QObject *Sender);
    void WriteButtonClick(QObject *Sender);
    void WriteDataEditChange(QObject *Sender);
    void aFriendlyEditChanged(QObject *Sender);
    void FriendlyEditChange(QObject *Sender);
    void FriendlyButtonClick(QObject *Sender);
    void startDACClick(QObject *Sender);
    void stopDACClick(QObject *Sender);
    void InitTickRateButtonClick(QObject *Sender);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    using Handler = void (TForm1::*)(QObject *);

    /// Run a handler; a failure that leaves it goes to the error box and the
    /// window carries on with all its state.
    void RunHandler(Handler handler, QObject *sender) noexcept;

    /// Connect a control's signal to a handler, through RunHandler.
    template <typename Control, typename Signal>
    void On(Control *control, Signal signal, Handler handler);

    void ConnectHandlers();
    /// Draw the ramp text's record in the ramp picture, timed by the rate
    /// field. Not a handler: it shows what it cannot draw in the picture.
    void ShowRampPicture();
    void CentreOnScreen();

    std::unique_ptr<Ui::TForm1> ui;
};
