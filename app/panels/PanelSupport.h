// Small helpers the panels' handlers share: a control's tag, a field's text,
// and the live check of a byte-text field.
#pragma once

#include <QLineEdit>
#include <QObject>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <string>

class QLabel;

namespace dacbench::app {

namespace panels {

/// The low 16 bits of the control's integer tag (0 when it has none): a
/// start or stop button's channel, a ramp button's request value.
inline std::uint16_t TagValue(const QObject *control)
{
    return static_cast<std::uint16_t>(control->property("tag").toInt());
}

/// A field's text as UTF-8, as the byte-text readers take it.
inline std::string Text(const QLineEdit *field) { return field->text().toStdString(); }

/// Show text made by the byte-text writers in a field or label.
inline QString Shown(const std::string &text) { return QString::fromStdString(text); }

/// Check a byte-text field after a change: while its text reads as bytes the
/// label shows their count and the field has the system's colours; otherwise
/// the label is empty and the field white on red. Never raises.
void CheckByteText(QLineEdit *field, QLabel *countLabel) noexcept;

} // namespace panels

} // namespace dacbench::app
