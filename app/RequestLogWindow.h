// The request log's window: a separate, non-modal window over the window's
// RequestLogModel, one row a request, failures in red, the newest in view
// (unless the user has scrolled up to read older ones). "Show monitor reads"
// shows the board monitor's reads among the rest; "Save…" writes the rows as
// .pcap, .csv or .jsonl; "Clear" empties the log.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QTreeView;

namespace dacbench::app {

class RequestLogModel;

class RequestLogWindow final : public QWidget {
    Q_OBJECT

public:
    /// A window of its own (Qt::Window) over `parent`, showing `model`. Its
    /// owner titles it with the board's name.
    RequestLogWindow(RequestLogModel &model, QWidget *parent);

    /// Where "Save…" asks for the file's path: a file dialog, unless a test
    /// put a chooser of its own (an empty one restores the dialog). An empty
    /// path saves nothing.
    using PathChooser = std::function<QString(QWidget *parent)>;
    static void SetPathChooser(PathChooser chooser);

    /// Writes the log to `path`; a failure goes to the error box.
    void SaveTo(const QString &path);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void Save();
    void Changed();

    RequestLogModel &model_;
    QTreeView *view_;
    QLabel *count_;
    QCheckBox *showPolled_;
    QPushButton *save_;
    QPushButton *clear_;
    bool following_ = true; // the newest row was in view before rows arrived
};

} // namespace dacbench::app
