// The ramp picture: paints a sketch::Sketch, one period of the ramp with
// its y axis in DAC codes and its x axis over the period, and the numbers
// under it. It works nothing out itself; it takes no focus, and screen readers
// get the sketch's description.
#pragma once

#include "RampSketch.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

namespace dacbench::app {

class RampPicture : public QWidget {
    Q_OBJECT

public:
    explicit RampPicture(QWidget *parent = nullptr);

    /// Show a sketch, repainting only the parts that differ from the sketch
    /// shown.
    void Show(sketch::Sketch sketch);

    const sketch::Sketch &Shown() const { return sketch_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Where the parts go, for the widget's size and font.
    struct Layout {
        int row = 0;        // the height of a line of text
        int ascent = 0;     // from a row's top to its text's baseline
        int labelWidth = 0; // the y axis's labels, left of the plot
        QRect plot;         // its frame included
        QRect Inside() const { return plot.adjusted(1, 1, -1, -1); }
        QRect Row(int i) const; // row 0 is the time axis, then the sketch's lines
    };
    // Laid out again only when the size or the font changes.
    const Layout &CurrentLayout();

    sketch::Sketch sketch_;
    // The sketch's texts, converted once for every paint.
    QString notice_;
    QString timeAxis_;
    std::vector<QString> lines_;
    std::optional<Layout> layout_;
};

} // namespace dacbench::app
