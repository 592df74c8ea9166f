/*
 * Turns the argument list into a Reading that either ends the program, with a status and text to
 * print, or carries the options to go on with. Nothing is printed and the process is not ended
 * here: that is left to the caller. Help comes first, then the version, then usage errors, so
 * --help beside a mistyped option still prints the help with status 0.
 */
#include "CommandLine.h"

#include <QCommandLineParser>

namespace dacbench::app {

namespace commandline {

Reading Read(const Program &program, const QStringList &arguments, bool qtOptionsRemoved)
{
    QCommandLineParser parser;
    // Makes -trace mean --trace, not the bundled letters t, r, a, c and e; Qt's own options are
    // written with one dash too.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version(QStringLiteral("version"),
                                     QStringLiteral("Show the version and exit."));
    const QCommandLineOption trace(
        QStringLiteral("trace"),
        QStringLiteral("Record every request of the session to FILE, written through after "
                       "each one: .pcap (a capture Wireshark opens), .csv or .jsonl."),
        QStringLiteral("FILE"));
    const QCommandLineOption layout(
        QStringLiteral("layout"),
        QStringLiteral("Decode the board monitor's status blocks in the status layout of FILE "
                       "(JSON) rather than the one DACBENCH_STATUS_LAYOUT, board.conf or the "
                       "built-in layout gives."),
        QStringLiteral("FILE"));
    const QCommandLineOption clean(
        QStringLiteral("clean"),
        QStringLiteral("Start with the fields as designed, not as the last run left them (they "
                       "are kept from this run on)."));
    parser.addOptions({help, version, trace, layout, clean});
    // parse() reports a failure by returning false, where process() would print and exit by
    // itself.
    const bool parsed = parser.parse(arguments);

    Reading reading;
    if (parser.isSet(help)) {
        // Qt's own usage line names the program only once a QApplication
        // exists: this one does not need it, nor a display.
        QString options = parser.helpText();
        // Cuts Qt's usage line but keeps "Options:", the + 1 taking the newline before it. Were
        // the heading not found, -1 + 1 would remove nothing.
        options.remove(0, options.indexOf(QStringLiteral("\nOptions:")) + 1);
        reading.out = QStringLiteral("Usage: %1 [options]\n"
                                     "The bench window for the three-channel DAC board, on %2.\n\n")
                          .arg(program.name, program.board) +
                      options +
                      QStringLiteral("\nQt's own options (-platform NAME, -style NAME, -display "
                                     "DISPLAY, ...)\nare taken too. See dacbench(1).\n");
        reading.exitNow = 0;
        return reading;
    }
    if (parser.isSet(version)) {
        reading.out = program.name + QLatin1Char(' ') + program.version + QLatin1Char('\n');
        reading.exitNow = 0;
        return reading;
    }
    // Before the QApplication has taken its own options, an option we do not
    // know may be one of Qt's, and a word after it its value.
    QString problem;
    // On the early reading, a lone --trace without its FILE ends here, but -platform offscreen
    // --trace waits for the later one, since an unknown option is present.
    if (!parsed && (qtOptionsRemoved || parser.unknownOptionNames().isEmpty()))
        problem = parser.errorText();
    else if (qtOptionsRemoved && !parser.positionalArguments().isEmpty())
        problem = QStringLiteral("unexpected argument '%1'.")
                      .arg(parser.positionalArguments().constFirst());
    if (!problem.isEmpty()) {
        // Both values go into one arg() call, so a "%1" typed by the user and quoted in `problem`
        // is not replaced in its turn.
        reading.err = QStringLiteral("%1: %2\nTry '%1 --help'.\n").arg(program.name, problem);
        reading.exitNow = 2;
        return reading;
    }
    reading.options.tracePath = parser.value(trace);
    reading.options.layoutPath = parser.value(layout);
    reading.options.clean = parser.isSet(clean);
    return reading;
}

} // namespace commandline

} // namespace dacbench::app
