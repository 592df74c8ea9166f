// The request log: the window's own requests, start, stop and tick included,
// one row each, failures in red; the board monitor's reads behind a check
// box; its window opened by its button and by Ctrl+L; the button's count of
// failures; what it keeps, drops, clears and saves (read back with tshark and
// Python's csv module).
#include "BoardMonitor.h"
#include "Process.h"
#include "RecordingWindowFixture.h"
#include "RequestLog.h"
#include "RequestLogButton.h"
#include "RequestLogWindow.h"
#include "ScratchFolder.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTreeView>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace dacbench;
using namespace dacbench::app;

namespace {

namespace fs = std::filesystem;

class RequestLogTest : public WindowTest {
protected:
    void TearDown() override
    {
        RequestLogWindow::SetPathChooser({});
        WindowTest::TearDown();
    }

    /// The log's window, opened as a user does: Ctrl+L in a field.
    RequestLogWindow *OpenLog()
    {
        QTest::keyClick(Edit("HzEdit"), Qt::Key_L, Qt::ControlModifier);
        auto *log = form->findChild<RequestLogWindow *>("RequestLogWindow");
        EXPECT_NE(log, nullptr) << "Ctrl+L opened no request log";
        return log;
    }

    static QTreeView *View(RequestLogWindow *log)
    {
        return log->findChild<QTreeView *>("RequestLogView");
    }

    /// The rows sent while the log is open arrive now, not at its next flush.
    static void Flush(RequestLogWindow *log)
    {
        static_cast<RequestLogModel *>(View(log)->model())->Flush();
        QApplication::processEvents();
    }

    /// Every cell of every row, as the log shows them.
    static std::vector<std::vector<QString>> Rows(RequestLogWindow *log)
    {
        const QAbstractItemModel *model = View(log)->model();
        std::vector<std::vector<QString>> rows;
        for (int row = 0; row < model->rowCount(); ++row) {
            rows.emplace_back();
            for (int column = 0; column < model->columnCount(); ++column)
                rows.back().push_back(model->index(row, column).data().toString());
        }
        return rows;
    }

    static std::string Output(const std::vector<std::string> &argv)
    {
        const process::Result result = process::Run(argv);
        EXPECT_EQ(result.exitStatus, 0) << argv[0] << ": " << result.err;
        return result.out;
    }

    ScratchFolder scratch{::testing::TempDir()};
    const fs::path &dir = scratch.Path();
};

TEST_F(RequestLogTest, EveryRequestOfTheWindowIsARowStartStopAndTickIncluded)
{
    recording::Script({});                                  // start DAC 2
    recording::Script({.status = EPIPE});                   // stop DAC 0: a stall
    recording::Script({});                                  // Init Global Tick
    recording::Script({.bytes = {0x01, 0x00, 0x02, 0xAB}}); // Read Configuration
    Click("start2");
    Click("stop0");
    Click("InitTickRateButton");
    Click("ReadButton");
    RequestLogWindow *log = OpenLog();
    ASSERT_NE(log, nullptr);

    // Time and duration vary; every other column says what crossed the boundary.
    const std::vector<std::vector<QString>> shown = {
        {"start on channel 2", "40", "C6", "0001", "0002", "0000", "", "0: Success"},
        {"stop on channel 0", "40", "C6", "0002", "0000", "0000", "", "32: Broken pipe"},
        {"tick", "40", "C6", "8000", "0190", "0000", "", "0: Success"},
        {"status on channel 0", "C0", "C6", "0000", "0000", "0016", "01 00 02 AB", "0: Success"},
    };
    const auto rows = Rows(log);
    ASSERT_EQ(rows.size(), shown.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::vector<QString>(rows[i].begin() + 1, rows[i].end() - 1), shown[i]);
        EXPECT_TRUE(
            QRegularExpression(R"(^\d\d:\d\d:\d\d\.\d{6}$)").match(rows[i].front()).hasMatch())
            << rows[i].front().toStdString();
        EXPECT_TRUE(rows[i].back().endsWith(" µs")) << rows[i].back().toStdString();
    }

    // A failure is white on red, across its whole row; a success keeps the
    // view's own colours.
    const QAbstractItemModel *model = View(log)->model();
    for (int column = 0; column < model->columnCount(); ++column) {
        EXPECT_EQ(model->index(1, column).data(Qt::BackgroundRole).value<QColor>(), kRed);
        EXPECT_EQ(model->index(1, column).data(Qt::ForegroundRole).value<QColor>(), kWhite);
        EXPECT_FALSE(model->index(0, column).data(Qt::BackgroundRole).isValid());
    }
    // The window's own status line still shows nothing of start, stop or tick.
    EXPECT_EQ(Label("SuccLabel")->text(), "");
    EXPECT_EQ(log->findChild<QLabel *>("RequestLogCount")->text(), "4 requests");
}

TEST_F(RequestLogTest, OpensByItsButtonAndByCtrlLAsAWindowOfItsOwnNamingTheBoard)
{
    form->SetBoardName([] { return QStringLiteral("simulated board"); });
    Click("RequestLogButton");
    auto *log = form->findChild<RequestLogWindow *>("RequestLogWindow");
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(log->isVisible());
    EXPECT_TRUE(log->isWindow());
    EXPECT_FALSE(log->isModal());
    EXPECT_EQ(log->windowTitle(), "Request log: simulated board");

    // Closed and opened again by the key: the same window, the log kept.
    Click("start1");
    log->close();
    EXPECT_EQ(OpenLog(), log);
    EXPECT_TRUE(log->isVisible());
    EXPECT_EQ(Rows(log).size(), 1u);

    // While it is open, the main window still takes clicks and typing.
    Click("stop1");
    Type("HzEdit", "5000");
    Click("InitTickRateButton");
    Flush(log);
    EXPECT_EQ(Rows(log).size(), 3u);
    EXPECT_EQ(Calls().back(), Write(0x8000, 800, {}, true));
}

TEST_F(RequestLogTest, TheNewestRowStaysInViewUnlessTheUserScrolledUp)
{
    RequestLogWindow *log = OpenLog();
    QTreeView *view = View(log);
    const auto newestInView = [view] {
        const QModelIndex newest = view->model()->index(view->model()->rowCount() - 1, 0);
        return view->viewport()->rect().intersects(view->visualRect(newest));
    };
    for (int i = 0; i < 200; ++i)
        Click("start0");
    Flush(log);
    ASSERT_EQ(view->model()->rowCount(), 200);
    EXPECT_TRUE(newestInView());

    view->verticalScrollBar()->setValue(0);
    Click("stop0");
    Flush(log);
    EXPECT_EQ(view->verticalScrollBar()->value(), 0) << "a user reading older rows stays there";
    EXPECT_FALSE(newestInView());
}

TEST_F(RequestLogTest, KeepsTheNewestRowsAndSaysHowManyOlderOnesItDropped)
{
    RequestLogModel model(3);
    RequestLogWindow log(model, nullptr);
    log.show();
    // Some arrive together, between two flushes, some alone.
    for (std::uint16_t channel = 0; channel < 4; ++channel)
        c6::Send(c6::Request::StartDac(channel));
    Flush(&log);
    c6::Send(c6::Request::StopDac(9));
    Flush(&log);

    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.RecordAt(0).label, "start on channel 2");
    EXPECT_EQ(model.RecordAt(2).label, "stop on channel 9");
    EXPECT_EQ(model.Dropped(), 2u);
    EXPECT_EQ(log.findChild<QLabel *>("RequestLogCount")->text(),
              "3 requests (the last 3; 2 older ones dropped)");

    QTest::mouseClick(log.findChild<QPushButton *>("RequestLogClear"), Qt::LeftButton);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.Dropped(), 0u);
    EXPECT_EQ(log.findChild<QLabel *>("RequestLogCount")->text(), "0 requests");
}

// The board monitor's reads, as its thread sends them.
void Poll(std::uint16_t channel)
{
    c6::Request read = c6::Request::StatusRead(channel);
    read.origin = c6::Origin::Polled;
    c6::Send(read);
}

std::vector<std::string> Labels(const RequestLogModel &model)
{
    std::vector<std::string> labels;
    for (int row = 0; row < model.rowCount(); ++row)
        labels.push_back(model.RecordAt(row).label);
    return labels;
}

TEST_F(RequestLogTest, MonitorReadsShowOnlyWithTheirCheckBoxEachInItsPlaceAndKeptApart)
{
    // The last 3 requests asked for, the last 2 polled.
    RequestLogModel model(3, 2);
    const QAbstractItemModelTester tester(&model,
                                          QAbstractItemModelTester::FailureReportingMode::Fatal);
    RequestLogWindow log(model, nullptr);
    log.show();
    auto *box = log.findChild<QCheckBox *>("RequestLogShowMonitorReads");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Show monitor reads");
    EXPECT_FALSE(box->isChecked());

    c6::Send(c6::Request::StartDac(0));
    Poll(0);
    c6::Send(c6::Request::StartDac(1));
    Poll(1);
    Flush(&log);
    EXPECT_EQ(Labels(model),
              (std::vector<std::string>{"start on channel 0", "start on channel 1"}));
    EXPECT_EQ(log.findChild<QLabel *>("RequestLogCount")->text(), "2 requests");

    box->click();
    EXPECT_EQ(Labels(model),
              (std::vector<std::string>{"start on channel 0", "status on channel 0",
                                        "start on channel 1", "status on channel 1"}));
    // Each kind drops its own oldest, wherever they are among the rows.
    c6::Send(c6::Request::StartDac(2));
    c6::Send(c6::Request::StopDac(0));
    Poll(2);
    Flush(&log);
    EXPECT_EQ(Labels(model), (std::vector<std::string>{"start on channel 1", "status on channel 1",
                                                       "start on channel 2", "stop on channel 0",
                                                       "status on channel 2"}));
    EXPECT_EQ(model.Dropped(), 2u);

    box->click();
    EXPECT_EQ(Labels(model), (std::vector<std::string>{"start on channel 1", "start on channel 2",
                                                       "stop on channel 0"}));
    EXPECT_EQ(log.findChild<QLabel *>("RequestLogCount")->text(),
              "3 requests (the last 3; 1 older ones dropped)");
}

TEST_F(RequestLogTest, TheBoardMonitorsReadsAreMarkedAsItsOwn)
{
    form->OpenBoardMonitor();
    Click("start2");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            auto *monitor = form->findChild<BoardMonitor *>("BoardMonitor");
            monitor->Refresh();
            return monitor->History().Size() >= 2;
        },
        20000));
    form->findChild<BoardMonitor *>("BoardMonitor")->close();
    RequestLogWindow *log = OpenLog();
    ASSERT_NE(log, nullptr);
    auto *model = static_cast<RequestLogModel *>(View(log)->model());
    EXPECT_EQ(Labels(*model), std::vector<std::string>{"start on channel 2"});
    log->findChild<QCheckBox *>("RequestLogShowMonitorReads")->click();
    const std::vector<std::string> all = Labels(*model);
    EXPECT_GE(all.size(), 7u) << "two polls of three channels, and the click";
    EXPECT_EQ(std::count(all.begin(), all.end(), "start on channel 2"), 1);
    for (const std::string &label : all)
        EXPECT_TRUE(label == "start on channel 2" || label.starts_with("status on channel "))
            << label;
}

TEST_F(RequestLogTest, TheButtonCountsFailuresInRedUntilTheLogIsOpened)
{
    QPushButton *button = Button("RequestLogButton");
    const QColor own = button->palette().color(QPalette::Button);
    const auto shows = [button](const char *text) {
        return QTest::qWaitFor([&] { return button->text() == QString::fromUtf8(text); }, 20000);
    };
    recording::Script({.status = ENODEV}); // start DAC 0, on an unplugged board
    recording::Script({.status = ENODEV}); // stop DAC 0
    Click("start0");
    Click("stop0");
    Click("start1"); // answered
    ASSERT_TRUE(shows("Request log… (2 failed)")) << button->text().toStdString();
    EXPECT_EQ(button->palette().color(QPalette::Button), kRed);
    EXPECT_EQ(button->palette().color(QPalette::ButtonText), kWhite);
    EXPECT_EQ(Label("SuccLabel")->text(), "SuccLabel") << "the status line keeps its behaviour";

    RequestLogWindow *log = OpenLog();
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(button->text(), "Request log…");
    EXPECT_EQ(button->palette().color(QPalette::Button), own);

    // A failure the open log shows is not counted; one after it closed is.
    recording::Script({.status = ENODEV});
    Click("start2");
    Flush(log);
    log->close();
    recording::Script({.status = ENODEV});
    Click("stop2");
    ASSERT_TRUE(shows("Request log… (1 failed)")) << button->text().toStdString();

    // Another reason to look, which opening the log does not take away.
    form->LogButton().SetMark(QStringLiteral("trace write failed"));
    EXPECT_EQ(button->text(), "Request log… (1 failed, trace write failed)");
    Click("RequestLogButton");
    EXPECT_EQ(button->text(), "Request log… (trace write failed)");
    EXPECT_EQ(button->palette().color(QPalette::Button), kRed);
    form->LogButton().SetMark({});
    EXPECT_EQ(button->text(), "Request log…");
}

// A transcript that stops being written is said once, and marks the button;
// the window goes on.
TEST_F(RequestLogTest, ATraceThatStopsBeingWrittenIsSaidOnceAndMarksTheButton)
{
    bool failed = false;
    form->WatchTrace([&failed]() -> std::optional<QString> {
        if (!failed)
            return std::nullopt;
        return QStringLiteral("writing trace file 'a.pcap': No space left on device");
    });
    QTest::qWait(2 * TForm1::kTraceWatchMs);
    EXPECT_TRUE(errors.empty());
    failed = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !errors.empty(); }, 20000));
    EXPECT_EQ(errors.front().text, "writing trace file 'a.pcap': No space left on device; the "
                                   "window goes on, its requests unrecorded.");
    EXPECT_EQ(Button("RequestLogButton")->text(), "Request log… (trace write failed)");
    QTest::qWait(2 * TForm1::kTraceWatchMs);
    EXPECT_EQ(errors.size(), 1u) << "said once";
}

TEST_F(RequestLogTest, SavesAsACaptureTsharkReadsOrAsCsv)
{
    recording::Script({});
    recording::Script({.status = EPIPE});
    Click("start2");
    Click("stop0");
    Click("InitTickRateButton");
    RequestLogWindow *log = OpenLog();
    ASSERT_NE(log, nullptr);

    const std::string pcap = (dir / "log.pcap").string();
    const std::string csv = (dir / "log.csv").string();
    for (const std::string &path : {pcap, csv}) {
        RequestLogWindow::SetPathChooser(
            [path](QWidget *) { return QString::fromStdString(path); });
        QTest::mouseClick(log->findChild<QPushButton *>("RequestLogSave"), Qt::LeftButton);
    }
    EXPECT_TRUE(errors.empty());

    const std::string packets =
        Output({TSHARK, "-r", pcap, "-T", "fields", "-E", "separator=,", "-e", "usb.urb_type", "-e",
                "usb.setup.wValue", "-e", "usb.setup.wIndex", "-e", "usb.urb_status"});
    EXPECT_EQ(packets, "'S',0x0001,2,-115\n'C',,,0\n"
                       "'S',0x0002,0,-115\n'C',,,-32\n"
                       "'S',0x8000,400,-115\n'C',,,0\n");

    const char *script = R"(
import csv, sys
with open(sys.argv[1], newline='') as f:
    for row in csv.DictReader(f, strict=True):
        print(row['operation'], row['value'], row['index'], row['status'], row['status_text'],
              sep='|')
)";
    EXPECT_EQ(Output({PYTHON, "-c", script, csv}), "start on channel 2|1|2|0|Success\n"
                                                   "stop on channel 0|2|0|32|Broken pipe\n"
                                                   "tick|32768|400|0|Success\n");
}

TEST_F(RequestLogTest, ASaveThatCannotBeMadeSaysWhyAndWritesNothing)
{
    Click("start0");
    RequestLogWindow *log = OpenLog();
    ASSERT_NE(log, nullptr);
    const struct {
        const char *name;
        const char *message;
    } refused[] = {
        {"log.txt", "trace file '%1': the name must end in .pcap (Wireshark), .csv or .jsonl "
                    "(JSON Lines)"},
        {"missing/log.pcap", "cannot create trace file '%1': No such file or directory."},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.name);
        errors.clear();
        const QString path = QString::fromStdString((dir / r.name).string());
        log->SaveTo(path);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].text.toStdString(),
                  QString::fromLatin1(r.message).arg(path).toStdString());
        EXPECT_FALSE(fs::exists(dir / r.name));
    }
    // Cancelling the file dialog saves nothing and says nothing.
    errors.clear();
    RequestLogWindow::SetPathChooser([](QWidget *) { return QString(); });
    QTest::mouseClick(log->findChild<QPushButton *>("RequestLogSave"), Qt::LeftButton);
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(fs::is_empty(dir));
}

} // namespace
