// The window's command line: --help, --version, --trace FILE, --layout FILE
// and --clean, beside the options every Qt program takes (-platform, -style,
// -display, ...).
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace dacbench::app {

namespace commandline {

/// Which program reads it.
struct Program {
    QString name;    ///< "dacbench", "dacbench-sim"
    QString version; ///< "0.1.0"
    QString board;   ///< what it drives: "the board attached over USB", "a simulated board"
};

/// What the command line asks for.
struct Options {
    QString tracePath;  ///< --trace FILE: the whole session's transcript; empty for none
    QString layoutPath; ///< --layout FILE: the status layout; empty for the usual choice
    bool clean = false; ///< --clean: the design's fields, not the ones kept from the last run
};

/// What to do with it.
struct Reading {
    std::optional<int> exitNow; ///< end with this status, having printed `out` and `err`
    QString out;                ///< for standard output (--help, --version)
    QString err;                ///< for standard error (a usage error)
    Options options;            ///< the options, when the program goes on
};

/// Reads the arguments (the program's name first). Before the QApplication
/// exists (`qtOptionsRemoved` false), options it does not know may be Qt's:
/// only --help, --version and a malformed option of its own end the program.
/// Once the QApplication has taken its own, anything left that is not ours
/// is a usage error (exit status 2).
Reading Read(const Program &program, const QStringList &arguments, bool qtOptionsRemoved);

} // namespace commandline

} // namespace dacbench::app
