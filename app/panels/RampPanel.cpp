// The ramp panel: six decimal fields make a ramp record, shown as its bytes in
// the ramp text; the two buttons send whatever the ramp text holds, and the
// ramp picture shows what it will play.
#include "ByteText.h"
#include "C6Requests.h"
#include "Input.h"
#include "PanelSupport.h"
#include "RampSketch.h"
#include "Unit1.h"
#include "ui_Unit1.h"

namespace dacbench::app {

using bytetext::TextToInteger;
using panels::Text;

namespace {

// "Output ramp now" carries the output request's value in its tag (1), "Load
// Ramp Data Only" the load request's (0).
c6::RampAction RampActionOf(const QObject *button)
{
    return panels::TagValue(button) == static_cast<std::uint16_t>(c6::RampAction::Output)
               ? c6::RampAction::Output
               : c6::RampAction::Load;
}

} // namespace

void TForm1::ConnectRampPanel()
{
    for (QLineEdit *field : {ui->DACNumEdit, ui->BiasEdit, ui->AmplitudeEdit, ui->RampDurationEdit,
                             ui->HoldDurationEdit, ui->OuttroDurationEdit})
        On(field, &QLineEdit::textChanged, &TForm1::aFriendlyEditChanged);
    On(ui->FriendlyEdit, &QLineEdit::textChanged, &TForm1::FriendlyEditChange);
    On(ui->FriendlyButton, &QPushButton::clicked, &TForm1::FriendlyButtonClick);
    On(ui->Button1, &QPushButton::clicked, &TForm1::FriendlyButtonClick);

    // The picture follows the ramp text and the rate, whatever they hold: it
    // never goes through the error box. (The ramp text first gets its record
    // in FormCreate, which draws the first picture.)
    for (QLineEdit *field : {ui->FriendlyEdit, ui->HzEdit})
        connect(field, &QLineEdit::textChanged, this, &TForm1::ShowRampPicture);
}

void TForm1::aFriendlyEditChanged(QObject *)
{
    // Read in this order, so the first field that fails is the one named in
    // the error box; the ramp text then keeps its last record.
    TextToInteger(Text(ui->DACNumEdit)); // must read, though the record does not carry it
    frontend::RampFields fields;
    fields.bias = TextToInteger(Text(ui->BiasEdit));
    fields.amplitude = TextToInteger(Text(ui->AmplitudeEdit));
    fields.up = TextToInteger(Text(ui->RampDurationEdit));
    fields.hold = TextToInteger(Text(ui->HoldDurationEdit));
    fields.down = TextToInteger(Text(ui->OuttroDurationEdit));

    // Setting the same text again is no change: FriendlyEditChange then does
    // not run.
    ui->FriendlyEdit->setText(
        panels::Shown(bytetext::FormatHexBytes(frontend::WindowRamp(fields).Encode())));
}

void TForm1::FriendlyEditChange(QObject *)
{
    panels::CheckByteText(ui->FriendlyEdit, ui->FriendlyLen);
}

void TForm1::FriendlyButtonClick(QObject *Sender)
{
    const auto bytes = bytetext::ParseHexBytes(Text(ui->FriendlyEdit));
    const auto channel = frontend::WindowDecimalField<std::uint16_t>(Text(ui->DACNumEdit));
    ShowRequestStatus(c6::Send(c6::Request::Ramp(RampActionOf(Sender), channel, bytes)));
}

void TForm1::ShowRampPicture()
{
    ui->RampPicture1->Show(sketch::SketchRamp(Text(ui->FriendlyEdit), Text(ui->HzEdit)));
}

} // namespace dacbench::app
