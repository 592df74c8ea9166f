#include "RequestLogWindow.h"

#include "ErrorBox.h"
#include "RequestLog.h"
#include "Transcript.h"

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace dacbench::app {

namespace {

RequestLogWindow::PathChooser &Chooser()
{
    static RequestLogWindow::PathChooser chooser;
    return chooser;
}

QString AskForPath(QWidget *parent)
{
    return QFileDialog::getSaveFileName(
        parent, QStringLiteral("Save the request log"), QStringLiteral("requests.pcap"),
        QStringLiteral("Wireshark capture (*.pcap);;CSV (*.csv);;JSON Lines (*.jsonl)"));
}

// A column's width, in characters of the window's font, wide enough for what
// it usually holds (a ramp record's 9 bytes and more, for the data), or for
// its heading if that is wider.
constexpr int kColumnCharacters[RequestLogModel::ColumnCount] = {15, 18, 2, 2, 4, 4, 4, 44, 18, 10};

} // namespace

RequestLogWindow::RequestLogWindow(RequestLogModel &model, QWidget *parent)
    : QWidget(parent, Qt::Window), model_(model), view_(new QTreeView(this)),
      count_(new QLabel(this)),
      showPolled_(new QCheckBox(QStringLiteral("Show monitor reads"), this)),
      save_(new QPushButton(QStringLiteral("Save…"), this)),
      clear_(new QPushButton(QStringLiteral("Clear"), this))
{
    setObjectName(QStringLiteral("RequestLogWindow"));
    // Closing the main window ends the program even while this one is open.
    setAttribute(Qt::WA_QuitOnClose, false);

    view_->setObjectName(QStringLiteral("RequestLogView"));
    view_->setAccessibleName(QStringLiteral("Requests"));
    view_->setModel(&model_);
    view_->setRootIsDecorated(false);
    view_->setUniformRowHeights(true); // what keeps 100,000 rows quick
    view_->setAllColumnsShowFocus(true);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setTextElideMode(Qt::ElideRight);
    const int character = view_->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    int width = 0;
    for (int column = 0; column < RequestLogModel::ColumnCount; ++column) {
        const int wide = std::max((kColumnCharacters[column] + 2) * character,
                                  view_->header()->sectionSizeHint(column));
        view_->header()->resizeSection(column, wide);
        width += wide;
    }
    view_->header()->setStretchLastSection(true);

    count_->setObjectName(QStringLiteral("RequestLogCount"));
    count_->setAccessibleName(QStringLiteral("Requests logged"));
    count_->setTextFormat(Qt::PlainText);
    showPolled_->setObjectName(QStringLiteral("RequestLogShowMonitorReads"));
    showPolled_->setToolTip(
        QStringLiteral("The board monitor's status reads, among the requests you made"));
    showPolled_->setChecked(model_.ShowsPolled());
    save_->setObjectName(QStringLiteral("RequestLogSave"));
    save_->setAccessibleName(QStringLiteral("Save the request log"));
    save_->setToolTip(QStringLiteral("Write the log as a Wireshark capture (.pcap) or as CSV"));
    clear_->setObjectName(QStringLiteral("RequestLogClear"));
    clear_->setAccessibleName(QStringLiteral("Clear the request log"));

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(count_, 1);
    buttons->addWidget(showPolled_);
    buttons->addWidget(save_);
    buttons->addWidget(clear_);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(view_, 1);
    layout->addLayout(buttons);
    QSize size(width + 4 * character, 30 * view_->fontMetrics().height());
    if (const QScreen *screen = parent ? parent->screen() : this->screen())
        size = size.boundedTo(screen->availableGeometry().size());
    resize(size);

    connect(save_, &QPushButton::clicked, this, &RequestLogWindow::Save);
    connect(clear_, &QPushButton::clicked, &model_, &RequestLogModel::Clear);
    connect(showPolled_, &QCheckBox::toggled, &model_, [this](bool show) {
        following_ = true; // the newest row, of the rows now shown
        model_.ShowPolled(show);
    });
    // Whether to follow the newest row is settled before rows arrive: a view
    // scrolled to its end stays there, one scrolled up stays where it is.
    connect(&model_, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] {
        const QScrollBar *bar = view_->verticalScrollBar();
        following_ = bar->value() == bar->maximum();
    });
    connect(&model_, &RequestLogModel::Changed, this, &RequestLogWindow::Changed);
}

void RequestLogWindow::SetPathChooser(PathChooser chooser) { Chooser() = std::move(chooser); }

void RequestLogWindow::showEvent(QShowEvent *event)
{
    following_ = true;
    model_.Flush(); // shown with every request so far
    Changed();
    QWidget::showEvent(event);
}

void RequestLogWindow::Changed()
{
    if (!isVisible())
        return; // a closed window catches up when it is shown
    const QLocale locale;
    const int rows = model_.rowCount();
    QString text = rows == 1 ? QStringLiteral("1 request")
                             : locale.toString(rows) + QStringLiteral(" requests");
    if (model_.Dropped() > 0)
        text += QStringLiteral(" (the last %1; %2 older ones dropped)")
                    .arg(locale.toString(rows), locale.toString(qulonglong{model_.Dropped()}));
    count_->setText(text);
    if (following_)
        view_->scrollToBottom();
}

void RequestLogWindow::Save()
{
    const QString path = Chooser() ? Chooser()(this) : AskForPath(this);
    if (!path.isEmpty())
        SaveTo(path);
}

void RequestLogWindow::SaveTo(const QString &path)
{
    try {
        model_.Save(QFile::encodeName(path).toStdString());
    } catch (const std::exception &failure) {
        errorbox::Show(this, QString::fromUtf8(failure.what()));
    }
}

} // namespace dacbench::app
