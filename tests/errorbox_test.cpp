// The error box's title and text rules, and the system's texts for codes.
#include "ErrorBox.h"
#include "SystemMessage.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(ErrorBox, TitleIsTheExecutableNameCutAtItsFirstDotWithTheRestInLowerCase)
{
    const struct {
        const char *path;
        const char *title;
    } cases[] = {
        {"dac.test.exe", "dac"},
        {"BENCHTOOL.EXE", "Benchtool"},
        {"/usr/bin/dacbench", "dacbench"},
        {"/opt/x.y/dacbench-sim", "dacbench-sim"},
        {"/tmp/DacBench", "Dacbench"},
        {"", "dacbench"},        // no executable name: our own name
        {".hidden", "dacbench"}, // nothing before the first dot
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(errorbox::ApplicationTitle(QString::fromUtf8(c.path)).toStdString(), c.title);
    }
}

TEST(ErrorBox, FullStopIsAppendedAfterCharactersAboveTheFullStop)
{
    const struct {
        const char *message;
        const char *shown;
    } cases[] = {
        {"'x' is not a valid integer value", "'x' is not a valid integer value."},
        {"Division by zero", "Division by zero."},
        {"ends in 9", "ends in 9."},
        {"ends in a colon:", "ends in a colon:."},
        {"a question?", "a question?."},
        {"caf\xC3\xA9", "caf\xC3\xA9."}, // code 128 and above
        {"already.", "already."},
        {"loud!", "loud!"},
        {"(closed)", "(closed)"},
        {"quoted'", "quoted'"},
        {"blank ", "blank "},
        {"slash/", "slash/."},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(errorbox::MessageText(QString::fromUtf8(c.message)).toStdString(), c.shown);
    }
}

TEST(ErrorBox, VeryLongTextsKeepTheirEndsAroundAnEllipsis)
{
    const QString token = QString(196605, QLatin1Char('A'));
    const QString text = errorbox::MessageText("'$" + token + "' is not a valid integer value");
    const QString shown = errorbox::Shortened(text);
    EXPECT_EQ(shown.size(), errorbox::kLongestShown);
    EXPECT_TRUE(shown.startsWith("'$AAAA"));
    EXPECT_TRUE(shown.endsWith("AAAA' is not a valid integer value."));
    EXPECT_TRUE(shown.contains(QChar(0x2026)));

    const QString fits = QString(errorbox::kLongestShown, QLatin1Char('x'));
    EXPECT_EQ(errorbox::Shortened(fits), fits);
}

TEST(SystemMessage, GivesTheCLibrarysTextAndNamesCodesItCannotHold)
{
    EXPECT_EQ(SystemMessageText(ENODEV).toStdString(), "No such device");
    EXPECT_EQ(SystemMessageText(EPIPE).toStdString(), "Broken pipe");
    EXPECT_EQ(SystemMessageText(ETIMEDOUT).toStdString(), "Connection timed out");
    EXPECT_EQ(SystemMessageText(0xFFFFFFFFu).toStdString(), "Unknown error 4294967295");
}

} // namespace
