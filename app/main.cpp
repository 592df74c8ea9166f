// dacbench: the bench tool's entry. Reads the command line, creates the window
// and runs until it is closed. Which board it talks to is decided by the
// device library it was linked against (libvelquor.so for the real board,
// libvelquor-sim.so for the simulated one), and so is the board's name in the
// request log's title (BoardName.h).
#include "Appearance.h"
#include "BoardName.h"
#include "CommandLine.h"
#include "FirstFrame.h"
#include "Text.h"
#include "Transcript.h"
#include "Unit1.h"

#include <QApplication>
#include <QFile>

#include <cstdio>
#include <memory>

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
            std::fprintf(stderr, "%s: %s\n", DACBENCH_PROGRAM, front::Sentence(e.what()).c_str());
            return 2;
        }
    }

    SetApplicationLook();
    int status = 0;
    {
        TForm1 Form1;
        Form1.SetBoardName([] { return QString::fromStdString(BoardName()); });
        ReportFirstFrameWhenAsked(&Form1);
        Form1.show();
        status = application.exec();
    }
    if (trace) {
        try {
            trace->Close();
        } catch (const transcript::Error &e) {
            std::fprintf(stderr, "%s: %s\n", DACBENCH_PROGRAM, front::Sentence(e.what()).c_str());
            return status == 0 ? 1 : status;
        }
    }
    return status;
}
