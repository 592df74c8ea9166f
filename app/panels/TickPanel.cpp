// The global tick: a rate in hertz becomes the board's tick divisor. Its
// status is not shown; the status line keeps what it showed.
#include "ByteText.h"
#include "C6Requests.h"
#include "Input.h"
#include "PanelSupport.h"
#include "Unit1.h"
#include "ui_Unit1.h"

namespace dacbench::app {

void TForm1::ConnectTickPanel()
{
    On(ui->InitTickRateButton, &QPushButton::clicked, &TForm1::InitTickRateButtonClick);
}

void TForm1::InitTickRateButtonClick(QObject *)
{
    const std::int32_t rateHz = bytetext::TextToInteger(panels::Text(ui->HzEdit));
    c6::Send(c6::Request::SetGlobalTick(frontend::WindowTickDivisor(rateHz)));
}

} // namespace dacbench::app
