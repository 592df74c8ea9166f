// The start and stop buttons: one per DAC channel, the channel in the
// button's tag. Their status is not shown; the status line keeps what the
// last reporting panel wrote.
#include "C6Requests.h"
#include "PanelSupport.h"
#include "Unit1.h"
#include "ui_Unit1.h"

namespace dacbench::app {

void TForm1::ConnectDacButtons()
{
    for (QPushButton *button : {ui->start0, ui->start1, ui->start2})
        On(button, &QPushButton::clicked, &TForm1::startDACClick);
    for (QPushButton *button : {ui->stop0, ui->stop1, ui->stop2})
        On(button, &QPushButton::clicked, &TForm1::stopDACClick);
}

void TForm1::startDACClick(QObject *Sender)
{
    c6::Send(c6::Request::StartDac(panels::TagValue(Sender)));
}

void TForm1::stopDACClick(QObject *Sender)
{
    c6::Send(c6::Request::StopDac(panels::TagValue(Sender)));
}

} // namespace dacbench::app
