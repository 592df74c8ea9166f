#include "StripChartView.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPolygon>

namespace {

// "10 s", "2 min": a span as its choices name it.
QString SpanText(double seconds)
{
    if (seconds >= 60)
        return QStringLiteral("%1 min").arg(seconds / 60);
    return QStringLiteral("%1 s").arg(seconds);
}

} // namespace

StripChartView::StripChartView(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    // paintEvent covers every pixel, so Qt need not paint what lies behind.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void StripChartView::Show(const stripchart::History *history, std::vector<Series> series,
                          QString lowLabel, QString highLabel)
{
    history_ = history;
    series_ = std::move(series);
    lowLabel_ = std::move(lowLabel);
    highLabel_ = std::move(highLabel);
    update();
}

void StripChartView::SetTime(double spanSeconds, double end)
{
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
        std::max(metrics.horizontalAdvance(highLabel_), metrics.horizontalAdvance(lowLabel_)) + 4;
    // The frame, then the plot inside it; the time axis's labels below.
    const QRect frame(QPoint(labelWidth, row / 2), QPoint(width() - 2, height() - 1 - row - 2));
    const QRect plot = frame.adjusted(1, 1, -1, -1);

    QPainter painter(this);
    painter.fillRect(rect(), colours.color(QPalette::Window));
    painter.fillRect(plot, colours.color(QPalette::Base));
    painter.setPen(colours.color(QPalette::Mid));
    painter.drawRect(frame.adjusted(0, 0, -1, -1));

    painter.setPen(colours.color(QPalette::WindowText));
    const int labelRight = labelWidth - 4;
    painter.drawText(QRect(0, 0, labelRight, row), Qt::AlignRight | Qt::AlignTop, highLabel_);
    painter.drawText(QRect(0, frame.bottom() - row / 2, labelRight, row),
                     Qt::AlignRight | Qt::AlignTop, lowLabel_);
    const QRect axis(frame.left(), frame.bottom() + 2, frame.width(), row);
    painter.drawText(axis, Qt::AlignLeft | Qt::AlignTop, SpanText(span_) + QStringLiteral(" ago"));
    painter.drawText(axis, Qt::AlignRight | Qt::AlignTop, QStringLiteral("newest"));

    if (history_ == nullptr || plot.width() <= 0 || plot.height() <= 1)
        return;
    painter.setClipRect(plot);
    const int columns = plot.width();
    QPolygon line;
    for (const Series &s : series_) {
        const double scale = (plot.height() - 1) / (s.high > s.low ? s.high - s.low : 1.0);
        painter.setPen(QPen(s.colour, 1));
        for (const stripchart::Run &run :
             stripchart::Trace(*history_, s.series, end_ - span_, end_, columns)) {
            line.resize(static_cast<int>(run.size()));
            for (std::size_t i = 0; i < run.size(); ++i)
                line[static_cast<int>(i)] =
                    QPoint(plot.left() + run[i].x,
                           plot.bottom() - static_cast<int>((run[i].y - s.low) * scale + 0.5));
            if (line.size() == 1)
                painter.drawPoint(line[0]);
            else
                painter.drawPolyline(line);
        }
    }
}
