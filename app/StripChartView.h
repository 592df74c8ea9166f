// The board monitor's strip chart: paints the traces that sketch::stripchart::Trace
// works out from the polls kept, over the last span of time up to the newest
// poll, each series in its colour and scaled to its own range. It works
// nothing out itself and takes no focus.
#pragma once

#include "StripChart.h"

#include <QColor>
#include <QStaticText>
#include <QString>
#include <QWidget>

#include <vector>

namespace dacbench::app {

class StripChartView : public QWidget {
    Q_OBJECT

public:
    /// A series to draw: which one of the history, its colour, and the range
    /// of its values (the bottom and the top of the plot).
    struct Series {
        std::size_t series = 0;
        QColor colour;
        double low = 0;
        double high = 1;
    };

    explicit StripChartView(QWidget *parent = nullptr);

    /// What to draw: `history` (which must outlive the view, or be replaced
    /// first), its series, and the labels of the y axis's ends.
    void Show(const sketch::stripchart::History *history, std::vector<Series> series,
              QString lowLabel, QString highLabel);
    /// The span of time shown, in seconds, ending at `end` (the newest
    /// poll's time). Repaints.
    void SetTime(double spanSeconds, double end);
    double SpanSeconds() const { return span_; }

    QSize sizeHint() const override { return {640, 220}; }
    QSize minimumSizeHint() const override { return {240, 120}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    const sketch::stripchart::History *history_ = nullptr;
    std::vector<Series> series_;
    double span_ = 10;
    // The labels: the y axis's ends, the time axis's.
    QStaticText low_;
    QStaticText high_;
    QStaticText ago_;
    QStaticText newest_;
    double end_ = 0;
};

} // namespace dacbench::app
