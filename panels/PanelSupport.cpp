#include "PanelSupport.h"

#include "ByteText.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>

namespace panels {
namespace {

void ShowValidity(QLineEdit *field, bool valid)
{
    QPalette palette = field->palette();
    if (valid) {
        const QPalette system = QApplication::palette(field);
        palette.setColor(QPalette::Base, system.color(QPalette::Base));
        palette.setColor(QPalette::Text, system.color(QPalette::Text));
    } else {
        palette.setColor(QPalette::Base, QColor(0xFF, 0x00, 0x00));
        palette.setColor(QPalette::Text, QColor(0xFF, 0xFF, 0xFF));
    }
    field->setPalette(palette);
}

} // namespace

void CheckByteText(QLineEdit *field, QLabel *countLabel) noexcept
{
    try {
        const auto bytes = bytetext::ParseHexBytes(Text(field));
        countLabel->setText(Shown(bytetext::FormatHexCount(static_cast<std::uint32_t>(bytes.size()))));
        ShowValidity(field, true);
    } catch (const std::exception &) {
        // Whatever stops the text from reading as bytes, the field says so
        // by its colour; the check itself never shows an error box.
        countLabel->setText(QString());
        ShowValidity(field, false);
    }
}

} // namespace panels
