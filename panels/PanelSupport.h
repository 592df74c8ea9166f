// Small helpers the panels' handlers share: reading a control's tag and a
// field's text, and colouring a byte-text field by whether it is valid.
#pragma once

#include <QLineEdit>
#include <QObject>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <string>

namespace panels {

/// The control's integer tag (0 when it has none).
inline std::int32_t Tag(const QObject *control)
{
    return control->property("tag").toInt();
}

/// A field's text as UTF-8, as the byte-text readers take it.
inline std::string Text(const QLineEdit *field)
{
    return field->text().toStdString();
}

/// Show a byte-text field as valid (the system's window colours) or not
/// (white on red).
void ShowValidity(QLineEdit *field, bool valid);

} // namespace panels
