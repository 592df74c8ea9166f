#include "PanelSupport.h"

#include "ByteText.h"
#include "Colours.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>

namespace dacbench::app {

namespace panels {
namespace {

void ShowValidity(QLineEdit *field, bool valid)
{
    const QPalette system = QApplication::palette(field);
    const QColor base = valid ? system.color(QPalette::Base) : colours::kFailure;
    const QColor text = valid ? system.color(QPalette::Text) : colours::kInvalidText;
    QPalette palette = field->palette();
    // Most changes keep the colours: a palette change would make Qt lay out
    // the field's whole text again.
    if (palette.color(QPalette::Base) == base && palette.color(QPalette::Text) == text)
        return;
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::Text, text);
    field->setPalette(palette);
}

} // namespace

void CheckByteText(QLineEdit *field, QLabel *countLabel) noexcept
{
    try {
        const auto bytes = bytetext::ParseHexBytes(Text(field));
        countLabel->setText(
            Shown(bytetext::FormatHexCount(static_cast<std::uint32_t>(bytes.size()))));
        ShowValidity(field, true);
    } catch (const std::exception &) {
        // Whatever stops the text from reading as bytes, the field says so
        // by its colour; the check itself never shows an error box.
        countLabel->setText(QString());
        ShowValidity(field, false);
    }
}

} // namespace panels

} // namespace dacbench::app
