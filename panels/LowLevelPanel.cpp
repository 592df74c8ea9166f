// The low-level panels: the status read, shown as byte text, and a raw write
// of hand-typed bytes. Every number here is hexadecimal.
#include "ByteText.h"
#include "C6Requests.h"
#include "PanelSupport.h"
#include "Unit1.h"
#include "ui_Unit1.h"

#include <stdexcept>

using bytetext::HexTextToInteger;
using panels::Text;

namespace {

// A count that reads as negative or beyond one control transfer cannot size
// a read: refuse it before any buffer is made.
std::size_t ReadLength(const std::string &text)
{
    const std::int32_t count = HexTextToInteger(text);
    if (count < 0 || static_cast<std::uint32_t>(count) > c6::kMaxTransferBytes)
        throw std::out_of_range("The read length " + text +
                                " is out of range: one read takes 0 to FFFF bytes");
    return static_cast<std::size_t>(count);
}

std::uint16_t Hex16(const QLineEdit *field)
{
    return static_cast<std::uint16_t>(HexTextToInteger(Text(field)));
}

std::uint8_t Hex8(const QLineEdit *field)
{
    return static_cast<std::uint8_t>(HexTextToInteger(Text(field)));
}

} // namespace

void TForm1::ReadButtonClick(QObject *)
{
    std::vector<std::uint8_t> buffer(ReadLength(Text(ui->ReadLenEdit)));
    const std::uint16_t index = Hex16(ui->IndexEdit);
    const std::uint16_t value = Hex16(ui->ValueEdit);
    const std::uint8_t request = Hex8(ui->ReqEdit);

    std::uint32_t received = 0;
    const std::uint32_t status = c6::ReadRaw(request, value, index, buffer, received);
    ShowRequestStatus(status);
    if (status != 0)
        return; // the answer fields keep what they showed
    buffer.resize(received);
    ui->ReadDataEdit->setText(panels::Shown(bytetext::FormatHexBytes(buffer)).mid(1));
    ui->ReadDataEdit->setCursorPosition(0); // a long answer shows from its first byte
    ui->ReadLenEdit->setText(panels::Shown(bytetext::FormatHexCount(received)));
}

void TForm1::WriteButtonClick(QObject *)
{
    const auto bytes = bytetext::ParseHexBytes(Text(ui->WriteDataEdit));
    const std::uint16_t index = Hex16(ui->Edit3);
    const std::uint16_t value = Hex16(ui->Edit2);
    const std::uint8_t request = Hex8(ui->Edit1);
    ShowRequestStatus(c6::WriteRaw(request, value, index, bytes));
}

void TForm1::WriteDataEditChange(QObject *)
{
    panels::CheckByteText(ui->WriteDataEdit, ui->WriteLenLabel);
}
