// The ramp panel: six decimal fields make a ramp record, shown as its bytes in
// the ramp text; the two buttons send whatever the ramp text holds, and the
// ramp picture shows what it will play.
#include "ByteText.h"
#include "C6Requests.h"
#include "PanelSupport.h"
#include "RampSketch.h"
#include "Unit1.h"
#include "ui_Unit1.h"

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

void TForm1::aFriendlyEditChanged(QObject *)
{
    // Read in this order, so the first field that fails is the one named in
    // the error box; the ramp text then keeps its last record.
    TextToInteger(Text(ui->DACNumEdit)); // must read, though the record does not carry it
    const std::int32_t bias = TextToInteger(Text(ui->BiasEdit));
    const std::int32_t amplitude = TextToInteger(Text(ui->AmplitudeEdit));
    const std::int32_t rampUp = TextToInteger(Text(ui->RampDurationEdit));
    const std::int32_t hold = TextToInteger(Text(ui->HoldDurationEdit));
    const std::int32_t rampDown = TextToInteger(Text(ui->OuttroDurationEdit));

    const auto record = c6::RampRecord::FromFields(bias, amplitude, rampUp, hold, rampDown);
    // Setting the same text again is no change: FriendlyEditChange then does
    // not run.
    ui->FriendlyEdit->setText(panels::Shown(bytetext::FormatHexBytes(record.Encode())));
}

void TForm1::FriendlyEditChange(QObject *)
{
    panels::CheckByteText(ui->FriendlyEdit, ui->FriendlyLen);
}

void TForm1::FriendlyButtonClick(QObject *Sender)
{
    const auto bytes = bytetext::ParseHexBytes(Text(ui->FriendlyEdit));
    const auto channel = static_cast<std::uint16_t>(TextToInteger(Text(ui->DACNumEdit)));
    ShowRequestStatus(c6::SendRamp(RampActionOf(Sender), channel, bytes));
}

void TForm1::ShowRampPicture()
{
    ui->RampPicture1->Show(rampsketch::SketchRamp(Text(ui->FriendlyEdit), Text(ui->HzEdit)));
}
