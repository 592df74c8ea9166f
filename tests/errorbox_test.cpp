// The error box's title and text rules.
#include "ErrorBox.h"

#include <gtest/gtest.h>

using namespace dacbench;
using namespace dacbench::app;

namespace {

// Checks the text rules of the error box on plain strings, without opening a box. One group covers
// the title made from the executable's path, the others the message: its closing full stop, its
// shortening and its NUL characters. The shortening tests work in UTF-16 units, as QString does,
// and use PairsWhole to see that no character was split.
TEST(ErrorBox, TitleIsTheExecutableNameCutAtItsFirstDotWithTheRestInLowerCase)
{
    // The directory goes first, so the dot in /opt/x.y cuts nothing. The first letter keeps its
    // case: BENCHTOOL becomes Benchtool and DacBench becomes Dacbench.
    const struct {
        const char *path;
        const char *title;
    } cases[] = {
        {"dac.test.exe", "dac"},           {"BENCHTOOL.EXE", "Benchtool"},
        {"/usr/bin/dacbench", "dacbench"}, {"/opt/x.y/dacbench-sim", "dacbench-sim"},
        {"/tmp/DacBench", "Dacbench"},     {"", "dacbench"}, // no executable name: our own name
        {".hidden", "dacbench"},                             // nothing before the first dot
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(app::errorbox::ApplicationTitle(QString::fromUtf8(c.path)).toStdString(),
                  c.title);
    }
}

TEST(ErrorBox, FullStopIsAppendedAfterCharactersAboveTheFullStop)
{
    // The last character's code decides. A full stop is 46, so the slash (47), digits, colon and
    // question mark get one added, while the blank (32), exclamation mark (33), quote (39) and
    // closing bracket (41) do not.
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
        EXPECT_EQ(app::errorbox::MessageText(QString::fromUtf8(c.message)).toStdString(), c.shown);
    }
}

TEST(ErrorBox, VeryLongTextsKeepTheirEndsAroundAnEllipsis)
{
    const QString token = QString(196605, QLatin1Char('A'));
    const QString text =
        app::errorbox::MessageText("'$" + token + "' is not a valid integer value");
    const QString shown = app::errorbox::Shortened(text);
    EXPECT_EQ(shown.size(), app::errorbox::kLongestShown);
    EXPECT_TRUE(shown.startsWith("'$AAAA"));
    EXPECT_TRUE(shown.endsWith("AAAA' is not a valid integer value."));
    EXPECT_TRUE(shown.contains(QChar(0x2026)));

    // A text of exactly the limit must come back unchanged, with no ellipsis.
    const QString fits = QString(app::errorbox::kLongestShown, QLatin1Char('x'));
    EXPECT_EQ(app::errorbox::Shortened(fits), fits);
}

// True when no UTF-16 surrogate stands without its partner.
bool PairsWhole(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The position is tested first, so the neighbour is never read past the end.
        if (text[i].isHighSurrogate() && (i + 1 == text.size() || !text[i + 1].isLowSurrogate()))
            return false;
        if (text[i].isLowSurrogate() && (i == 0 || !text[i - 1].isHighSurrogate()))
            return false;
    }
    return true;
}

TEST(ErrorBox, ShorteningCutsBetweenCharacters)
{
    const struct {
        const char *what;
        QString unit;     // repeated to make a long quoted text
        // An emoji takes two units. One extra character in front moves every pair by one, so a cut
        // at a fixed place would split a pair in one of the two cases.
        qsizetype offset; // characters before the repeats, to move the cuts
    } cases[] = {
        {"emoji, cuts on even units", QString::fromUtf8("\xF0\x9F\x98\x80"), 0},
        {"emoji, cuts on odd units", QString::fromUtf8("\xF0\x9F\x98\x80"), 1},
        {"letter and combining accent", QString::fromUtf8("e\xCC\x81"), 0},
        {"letter and combining accent, shifted", QString::fromUtf8("e\xCC\x81"), 1},
        {"flags (pairs of regional indicators)",
         QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"), 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString quoted = QString(c.offset, QLatin1Char('x')) + c.unit.repeated(1000);
        const QString shown =
            app::errorbox::Shortened("'" + quoted + "' is not a valid integer value.");
        // An upper limit, not an exact size: moving a cut to a character boundary can make the
        // text shorter.
        ASSERT_LE(shown.size(), app::errorbox::kLongestShown);
        EXPECT_TRUE(PairsWhole(shown));
        // Between the quote and the ellipsis, and after it up to the closing
        // quote, only whole repeats of the unit remain.
        const qsizetype ellipsis = shown.indexOf(QChar(0x2026));
        // Without an ellipsis the index is -1 and the slices below would mean nothing.
        ASSERT_GT(ellipsis, 0);
        const QString head = shown.mid(1 + c.offset, ellipsis - 1 - c.offset);
        const QString tail =
            shown.mid(ellipsis + 1, shown.indexOf(QLatin1Char('\''), ellipsis) - ellipsis - 1);
        // The division drops a remainder, so a split unit fails: five units of a two-unit emoji
        // give two repeats, which is only four units.
        EXPECT_EQ(head, c.unit.repeated(head.size() / c.unit.size()));
        EXPECT_EQ(tail, c.unit.repeated(tail.size() / c.unit.size()));
    }
}

TEST(ErrorBox, NulIsShownAsItsSymbol)
{
    // The NUL is added as a QChar because fromUtf8 stops at the first NUL of a C string.
    const QString message = QString::fromUtf8("'12") + QChar(0) + QString::fromUtf8(" 34'");
    EXPECT_EQ(app::errorbox::Visible(message).toStdString(), "'12\xE2\x90\x80 34'");
}

} // namespace
