// dacbench: the bench tool's entry. Reads the command line, creates the window
// and runs until it is closed. Which board it talks to is decided by the
// device library it was linked against (libvelquor.so for the real board,
// libvelquor-sim.so for the simulated one), and so is the board's name in the
// request log's title (BoardName.h).
#include "Appearance.h"
#include "BoardName.h"
#include "CommandLine.h"
#include "ErrorBox.h"
#include "FirstFrame.h"
#include "KeptState.h"
#include "LayoutFile.h"
#include "MonitorRows.h"
#include "Text.h"
#include "Transcript.h"
#include "Unit1.h"

#include <QApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

using namespace dacbench;
using namespace dacbench::app;

namespace {

const commandline::Program kProgram = {
    .name = QStringLiteral(DACBENCH_PROGRAM),
    .version = QStringLiteral(DACBENCH_VERSION),
    .board = QString::fromStdString(BoardKind()),
};

QStringList Arguments(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// Prints what the command line said, and gives the status to end with: a
// failed write to standard output (a full disk, a closed pipe) fails too.
int Finish(const commandline::Reading &reading)
{
    std::fputs(reading.err.toLocal8Bit().constData(), stderr);
    std::fputs(reading.out.toLocal8Bit().constData(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "%s: cannot write to standard output\n", DACBENCH_PROGRAM);
        return 1;
    }
    return *reading.exitNow;
}

} // namespace

int main(int argc, char *argv[])
{
    // --help and --version answer before the QApplication exists, so that
    // they need no display.
    if (const auto early = commandline::Read(kProgram, Arguments(argc, argv), false); early.exitNow)
        return Finish(early);

    QApplication application(argc, argv);
    const auto reading = commandline::Read(kProgram, QApplication::arguments(), true);
    if (reading.exitNow)
        return Finish(reading);

    // The session's transcript starts before the window can send anything.
    std::unique_ptr<transcript::Transcript> trace;
    if (!reading.options.tracePath.isEmpty()) {
        try {
            trace = transcript::Open(QFile::encodeName(reading.options.tracePath).toStdString());
        } catch (const transcript::Error &e) {
            std::fprintf(stderr, "%s: %s\n", DACBENCH_PROGRAM,
                         frontend::Sentence(e.what()).c_str());
            return 2;
        }
    }

    // The status layout the board monitor decodes in. A layout file that
    // does not read is said, and the monitor then shows bytes only: the rest
    // of the window needs no layout.
    const sketch::monitor::ReaderChoice layout =
        sketch::monitor::ChooseReader(frontend::LayoutChoices::Of(
            reading.options.layoutPath.isEmpty()
                ? std::nullopt
                : std::optional<std::string>(
                      QFile::encodeName(reading.options.layoutPath).toStdString()),
            BoardLayout()));
    if (!layout.problem.empty())
        std::fprintf(stderr, "%s: %s\n", DACBENCH_PROGRAM,
                     frontend::Sentence(layout.problem).c_str());

    SetApplicationLook();
    int status = 0;
    {
        TForm1 Form1(nullptr, {.stateFile = kept::StateFile(), .clean = reading.options.clean});
        Form1.SetBoardName([] { return QString::fromStdString(BoardName()); });
        Form1.SetStatusLayout(layout.reader, QString::fromStdString(layout.note));
        if (trace)
            Form1.WatchTrace([&trace]() -> std::optional<QString> {
                if (!trace->Failed())
                    return std::nullopt;
                return QString::fromStdString(trace->Failure()->what());
            });
        ReportFirstFrameWhenAsked(&Form1);
        Form1.show();
        if (!layout.problem.empty())
            QTimer::singleShot(0, &Form1, [&Form1, &layout] {
                errorbox::Show(&Form1, QStringLiteral("The status layout cannot be used, so the "
                                                      "board monitor shows status blocks as "
                                                      "bytes: %1")
                                           .arg(QString::fromStdString(layout.problem)));
            });
        status = application.exec();
    }
    if (trace) {
        try {
            trace->Close();
        } catch (const transcript::Error &e) {
            std::fprintf(stderr, "%s: %s\n", DACBENCH_PROGRAM,
                         frontend::Sentence(e.what()).c_str());
            return status == 0 ? 1 : status;
        }
    }
    return status;
}
