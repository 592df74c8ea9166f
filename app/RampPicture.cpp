#include "RampPicture.h"

#include "Colours.h"
#include "RampShape.h"

#include <QPaintEvent>
#include <QPainter>
#include <QVarLengthArray>

namespace dacbench::app {

namespace {

// Rows of text under the plot: the time axis, then the sketch's lines.
constexpr int kTextRows = 3;

const QString kFullScaleLabel = QString::number(c6::kFullScale);

} // namespace

RampPicture::RampPicture(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    // paintEvent covers every pixel it is asked for, so Qt need not paint the
    // window behind it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

const RampPicture::Layout &RampPicture::CurrentLayout()
{
    if (layout_)
        return *layout_;
    // The plot takes what the y axis's labels and the rows of text leave.
    const QFontMetrics metrics = fontMetrics();
    Layout &layout = layout_.emplace();
    layout.row = metrics.height();
    layout.ascent = metrics.ascent();
    layout.labelWidth = metrics.horizontalAdvance(kFullScaleLabel) + 4;
    layout.plot =
        QRect(QPoint(layout.labelWidth, layout.row / 2),
              QPoint(width() - 2, height() - 1 - kTextRows * layout.row - layout.row / 2));
    return layout;
}

void RampPicture::resizeEvent(QResizeEvent *event)
{
    layout_.reset();
    QWidget::resizeEvent(event);
}

void RampPicture::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange)
        layout_.reset();
    QWidget::changeEvent(event);
}

QRect RampPicture::Layout::Row(int i) const
{
    return {0, plot.bottom() + 2 + i * row, plot.right() + 2, row};
}

void RampPicture::Show(sketch::Sketch sketch)
{
    if (sketch == sketch_)
        return;
    // Only what changed is repainted: a change of the ramp mostly moves the
    // trace and one line of text, and leaves the rest as it was.
    const Layout &layout = CurrentLayout();
    if (sketch.trace != sketch_.trace || sketch.notice != sketch_.notice) {
        notice_ = QString::fromStdString(sketch.notice);
        update(layout.Inside());
    }
    if (sketch.timeAxis != sketch_.timeAxis || sketch.trace.empty() != sketch_.trace.empty()) {
        timeAxis_ = QString::fromStdString(sketch.timeAxis);
        update(layout.Row(0));
    }
    std::vector<QString> lines;
    for (const std::string &line : sketch.lines)
        lines.push_back(QString::fromStdString(line));
    for (std::size_t i = 0; i < std::max(lines.size(), lines_.size()); ++i)
        if (i >= lines.size() || i >= lines_.size() || lines[i] != lines_[i])
            update(layout.Row(static_cast<int>(i) + 1));
    lines_ = std::move(lines);
    if (sketch.description != sketch_.description)
        setAccessibleDescription(QString::fromStdString(sketch.description));
    sketch_ = std::move(sketch);
}

void RampPicture::paintEvent(QPaintEvent *event)
{
    const QRegion &dirty = event->region();
    const Layout &layout = CurrentLayout();
    const QRect &plot = layout.plot;
    const QRect inside = layout.Inside();
    const QPalette &colours = palette();
    QPainter painter(this);
    // Each part is painted only where the region to paint reaches it, clipped
    // to its own rectangle: a region of several rectangles would make Qt take
    // its slow path for everything painted.
    const auto paintsIn = [&](const QRect &part) {
        if (!dirty.intersects(part))
            return false;
        painter.setClipRect(part);
        return true;
    };

    for (const QRect &part : dirty.subtracted(inside)) {
        painter.setClipRect(part);
        painter.fillRect(part, colours.color(QPalette::Window));
    }
    if (dirty.intersects(QRegion(plot).subtracted(inside)) && paintsIn(plot)) {
        painter.setPen(colours.color(QPalette::Mid));
        painter.drawRect(plot.adjusted(0, 0, -1, -1));
    }
    painter.setPen(colours.color(QPalette::WindowText));
    if (paintsIn(inside)) {
        painter.fillRect(inside, colours.color(QPalette::Base));
        if (sketch_.trace.empty()) {
            painter.drawText(inside, Qt::AlignCenter | Qt::TextWordWrap, notice_);
        } else {
            // The trace's pen is two pixels wide: its points keep one pixel
            // from the frame, so it never paints over it. (Lines cost Qt less
            // than a polyline through the same points.)
            const QRect area = inside.adjusted(1, 1, -1, -1);
            const auto at = [&area](const sketch::Point &p) {
                return QPoint(area.left() + qRound(p.x * (area.width() - 1)),
                              area.bottom() - qRound(p.y * (area.height() - 1)));
            };
            QVarLengthArray<QLine, 4> trace;
            for (std::size_t i = 1; i < sketch_.trace.size(); ++i)
                trace.append(QLine(at(sketch_.trace[i - 1]), at(sketch_.trace[i])));
            painter.setPen(QPen(colours::kRampTrace, 2));
            painter.drawLines(trace.constData(), static_cast<int>(trace.size()));
            painter.setPen(colours.color(QPalette::WindowText));
        }
    }

    const int labelRight = layout.labelWidth - 4;
    const QRect fullScale(0, 0, labelRight, layout.row);
    if (paintsIn(fullScale))
        painter.drawText(fullScale, Qt::AlignRight | Qt::AlignTop, kFullScaleLabel);
    const QRect zero(0, plot.bottom() - layout.row / 2, labelRight, layout.row);
    if (paintsIn(zero))
        painter.drawText(zero, Qt::AlignRight | Qt::AlignTop, QStringLiteral("0"));

    const QRect axis = layout.Row(0);
    if (paintsIn(axis)) {
        if (!sketch_.trace.empty())
            painter.drawText(axis.adjusted(plot.left(), 0, 0, 0), Qt::AlignLeft,
                             QStringLiteral("0"));
        painter.drawText(axis.adjusted(plot.left(), 0, -2, 0), Qt::AlignRight, timeAxis_);
    }
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const QRect line = layout.Row(static_cast<int>(i) + 1);
        if (paintsIn(line)) // (at a point, text costs Qt less than in a box)
            painter.drawText(line.left(), line.top() + layout.ascent, lines_[i]);
    }
}

} // namespace dacbench::app
