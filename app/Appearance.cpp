#include "Appearance.h"

#include <QApplication>
#include <QFont>
#include <QGroupBox>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>

namespace dacbench::app {

namespace {

// Fusion with its group box frame painted: a rounded rectangle in the
// frame's place, outlined a shade darker than the window.
class PaintedGroupBoxStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        if (element != PE_FrameGroupBox) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        // Fusion's frame starts below the title (by the title's height or
        // its check box's, whichever is taller) plus a gap of 3 pixels.
        constexpr int kGap = 3;
        int top = kGap;
        const auto *box = qobject_cast<const QGroupBox *>(widget);
        if (!box || box->isCheckable() || !box->title().isEmpty())
            top += std::max(pixelMetric(PM_ExclusiveIndicatorHeight, option, widget),
                            option->fontMetrics.height());
        const QRectF frame =
            QRectF(option->rect.adjusted(0, top, 0, 0)).adjusted(0.5, 0.5, -0.5, -0.5);
        const QColor window = option->palette.color(QPalette::Window);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(window.darker(120));
        painter->setBrush(window.lighter(102));
        painter->drawRoundedRect(frame, 2, 2);
        painter->restore();
    }
};

} // namespace

void SetApplicationLook()
{
    const QString design = QStringLiteral("MS Sans Serif");
    QFont::insertSubstitutions(design,
                               {QStringLiteral("Microsoft Sans Serif"),
                                QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    // The application's font too, not only the window's: Qt would otherwise
    // load its default face as well, which no control shows.
    QApplication::setFont(QFont(design, 8));

    if (QApplication::style()->name() == QLatin1String("fusion"))
        QApplication::setStyle(new PaintedGroupBoxStyle(QStringLiteral("fusion")));
}

} // namespace dacbench::app
