#include "StripChartView.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStaticText>

#include <algorithm>
#include <cmath>
#include <vector>

namespace dacbench::app {

namespace {

// "10 s ago", "2 min ago": the left end of the time axis.
QString SpanText(double seconds)
{
    if (seconds >= 60)
        return QStringLiteral("%1 min ago").arg(seconds / 60);
    return QStringLiteral("%1 s ago").arg(seconds);
}

// A label laid out once and drawn as often as the chart repaints.
QStaticText Label(const QString &text)
{
    QStaticText label(text);
    label.setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

StripChartView::StripChartView(QWidget *parent)
    : QWidget(parent), ago_(Label(SpanText(span_))), newest_(Label(QStringLiteral("newest")))
{
    setFocusPolicy(Qt::NoFocus);
    // paintEvent covers every pixel, so Qt need not paint what lies behind.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void StripChartView::Show(const sketch::stripchart::History *history, std::vector<Series> series,
                          QString lowLabel, QString highLabel)
{
    history_ = history;
    series_ = std::move(series);
    low_ = Label(lowLabel);
    high_ = Label(highLabel);
    update();
}

void StripChartView::SetTime(double spanSeconds, double end)
{
    if (spanSeconds != span_ || ago_.text().isEmpty())
        ago_ = Label(SpanText(spanSeconds));
    span_ = spanSeconds;
    end_ = end;
    update();
}

void StripChartView::paintEvent(QPaintEvent *)
{
    const QPalette &colours = palette();
    const QFontMetrics metrics = fontMetrics();
    const int row = metrics.height();
    const int labelWidth =
        static_cast<int>(std::ceil(std::max(high_.size().width(), low_.size().width()))) + 4;
    // The frame, then the plot inside it; the time axis's labels below.
    const QRect frame(QPoint(labelWidth, row / 2), QPoint(width() - 2, height() - 1 - row - 2));
    const QRect plot = frame.adjusted(1, 1, -1, -1);

    QPainter painter(this);
    // Each pixel painted once: the margins in the window's colour, the plot
    // in the base colour, then the frame and the labels over the margins.
    const QColor window = colours.color(QPalette::Window);
    painter.fillRect(QRect(0, 0, width(), frame.top()), window);
    painter.fillRect(QRect(0, frame.top(), frame.left(), frame.height()), window);
    painter.fillRect(
        QRect(frame.right() + 1, frame.top(), width() - frame.right() - 1, frame.height()), window);
    painter.fillRect(QRect(0, frame.bottom() + 1, width(), height() - frame.bottom() - 1), window);
    painter.fillRect(plot, colours.color(QPalette::Base));
    painter.setPen(colours.color(QPalette::Mid));
    painter.drawRect(frame.adjusted(0, 0, -1, -1));

    painter.setPen(colours.color(QPalette::WindowText));
    // Texts laid out once, each drawn at its top left corner.
    const int labelRight = labelWidth - 4;
    const auto rightAligned = [](const QStaticText &text, int right) {
        return right - static_cast<int>(std::ceil(text.size().width()));
    };
    painter.drawStaticText(rightAligned(high_, labelRight), 0, high_);
    painter.drawStaticText(rightAligned(low_, labelRight), frame.bottom() - row / 2, low_);
    const int axis = frame.bottom() + 2;
    painter.drawStaticText(frame.left(), axis, ago_);
    painter.drawStaticText(rightAligned(newest_, frame.right() + 1), axis, newest_);

    if (history_ == nullptr || plot.width() <= 0 || plot.height() <= 1)
        return;
    painter.setClipRect(plot);
    const int columns = plot.width();
    std::vector<QRect> uprights;
    std::vector<QLine> slanted;
    for (const Series &s : series_) {
        const double scale = (plot.height() - 1) / (s.high > s.low ? s.high - s.low : 1.0);
        // Values beyond the range are clipped: just outside the plot is far
        // enough.
        const double outside = plot.height() + 1.0;
        const auto y = [&](double value) {
            return plot.bottom() -
                   static_cast<int>(std::clamp((value - s.low) * scale, -1.0, outside) + 0.5);
        };
        // Upright strokes are rectangles one pixel wide, which Qt fills far
        // faster than it draws lines: all of a series' at once.
        uprights.clear();
        slanted.clear();
        for (const sketch::stripchart::Run &run :
             sketch::stripchart::Trace(*history_, s.series, end_ - span_, end_, columns))
            for (const sketch::stripchart::Stroke &stroke : sketch::stripchart::Strokes(run)) {
                const int x0 = plot.left() + stroke.x0;
                if (stroke.x0 == stroke.x1) {
                    const int top = y(std::max(stroke.y0, stroke.y1));
                    uprights.push_back(
                        QRect(x0, top, 1, y(std::min(stroke.y0, stroke.y1)) - top + 1));
                } else {
                    slanted.push_back(
                        QLine(x0, y(stroke.y0), plot.left() + stroke.x1, y(stroke.y1)));
                }
            }
        painter.setPen(Qt::NoPen);
        painter.setBrush(s.colour);
        painter.drawRects(uprights.data(), static_cast<int>(uprights.size()));
        painter.setPen(QPen(s.colour, 1));
        painter.drawLines(slanted.data(), static_cast<int>(slanted.size()));
    }
}

} // namespace dacbench::app
