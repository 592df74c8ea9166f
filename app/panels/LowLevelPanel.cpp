// The low-level panels: the status read, shown as byte text, and a raw write
// of hand-typed bytes. Every number here is hexadecimal.
#include "ByteText.h"
#include "C6Requests.h"
#include "Input.h"
#include "PanelSupport.h"
#include "Text.h"
#include "Unit1.h"
#include "ui_Unit1.h"

namespace dacbench::app {

using frontend::WindowHexField;
using panels::Text;

namespace {

// The request fields are read-only and hold the status read's and the
// low-level write's own request code and value, so these are those requests
// and are named so; other fields would make a vendor request of their own.
c6::Request ReadOf(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                   std::uint16_t length)
{
    if (request == c6::kRequestCode && value == c6::value::kStatusRead)
        return c6::Request::StatusRead(index, length);
    return c6::Request::VendorRead(request, value, index, length);
}

c6::Request WriteOf(std::uint8_t request, std::uint16_t value, std::uint16_t index,
                    std::span<const std::uint8_t> bytes)
{
    if (request == c6::kRequestCode && value == c6::value::kRawWrite)
        return c6::Request::Write(index, bytes);
    return c6::Request::VendorWrite(request, value, index, bytes);
}

} // namespace

void TForm1::ConnectLowLevelPanels()
{
    On(ui->ReadButton, &QPushButton::clicked, &TForm1::ReadButtonClick);
    On(ui->WriteButton, &QPushButton::clicked, &TForm1::WriteButtonClick);
    On(ui->WriteDataEdit, &QLineEdit::textChanged, &TForm1::WriteDataEditChange);
}

void TForm1::ReadButtonClick(QObject *)
{
    const std::uint16_t length = frontend::WindowReadLength(Text(ui->ReadLenEdit));
    const auto index = WindowHexField<std::uint16_t>(Text(ui->IndexEdit));
    const auto value = WindowHexField<std::uint16_t>(Text(ui->ValueEdit));
    const auto request = WindowHexField<std::uint8_t>(Text(ui->ReqEdit));

    std::vector<std::uint8_t> received;
    const std::uint32_t status = c6::Send(ReadOf(request, value, index, length), &received);
    ShowRequestStatus(status);
    if (status != 0)
        return; // the answer fields keep what they showed
    ui->ReadDataEdit->setText(panels::Shown(frontend::ByteLine(received)));
    ui->ReadDataEdit->setCursorPosition(0); // a long answer shows from its first byte
    ui->ReadLenEdit->setText(
        panels::Shown(bytetext::FormatHexCount(static_cast<std::uint32_t>(received.size()))));
}

void TForm1::WriteButtonClick(QObject *)
{
    const auto bytes = bytetext::ParseHexBytes(Text(ui->WriteDataEdit));
    const auto index = WindowHexField<std::uint16_t>(Text(ui->Edit3));
    const auto value = WindowHexField<std::uint16_t>(Text(ui->Edit2));
    const auto request = WindowHexField<std::uint8_t>(Text(ui->Edit1));
    ShowRequestStatus(c6::Send(WriteOf(request, value, index, bytes)));
}

void TForm1::WriteDataEditChange(QObject *)
{
    panels::CheckByteText(ui->WriteDataEdit, ui->WriteLenLabel);
}

} // namespace dacbench::app
