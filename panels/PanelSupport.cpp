#include "PanelSupport.h"

#include <QApplication>
#include <QPalette>

namespace panels {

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

} // namespace panels
