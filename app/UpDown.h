// An up-down spinner attached to a line edit: two arrow buttons and the Up and
// Down keys of the edit step a position between a minimum and a maximum, one
// step at a time and without wrapping, and write it into the edit as decimal.
#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace dacbench::app {

class UpDown : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int minimum READ minimum WRITE setMinimum)
    Q_PROPERTY(int maximum READ maximum WRITE setMaximum)
    Q_PROPERTY(int position READ position WRITE setPosition)

public:
    explicit UpDown(QWidget *parent = nullptr);

    /// Attach to `edit`: from now on the position is shown in it, and its Up
    /// and Down keys step the spinner.
    void attach(QLineEdit *edit);

    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }
    int position() const { return position_; }
    void setMinimum(int v);
    void setMaximum(int v);
    /// Clamped to [minimum, maximum]; shown in the attached edit.
    void setPosition(int v);

    void stepUp() { setPosition(position_ + 1); }
    void stepDown() { setPosition(position_ - 1); }

    QToolButton *upButton() const { return up_; }
    QToolButton *downButton() const { return down_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showPosition();

    QToolButton *up_;
    QToolButton *down_;
    QLineEdit *edit_ = nullptr;
    int minimum_ = 0;
    int maximum_ = 100;
    int position_ = 0;
};

} // namespace dacbench::app
