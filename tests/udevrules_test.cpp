// How dacctl doctor reads udev rules: which rules are about the board's IDs,
// and what they give its device node; then the rules folders, one masking
// another.
#include "UdevRules.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace dacbench;

namespace {

using cli::udev::Grant;

// The product ID has letters in it, so that the cases can tell lower-case hex from upper-case;
// 0001 in a case's text is then another product of the same vendor.
constexpr usb::UsbId kId{0x1209, 0xabcd};
// 60 sorts before 73-seat-late.rules, so a uaccess tag in this file is in time and belongs in the
// grant's uaccess, not in lateUaccess.
const std::string kFile = "/etc/udev/rules.d/60-x.rules";

// The defaults are those of an empty grant: a case that gives only a name and a text expects that
// its rules are not about the board at all.
struct RuleCase {
    const char *name;
    std::string text;
    std::string file = kFile;
    // What the grant holds: the rules that name the board (by line), and
    // where the uaccess tag, group and mode come from.
    std::vector<int> rules = {};
    // Lines count from 1, so 0 is free to mean that nothing was found; Place turns it into the
    // empty string the grant then holds.
    int uaccess = 0, lateUaccess = 0, groupRule = 0, modeRule = 0; // line; 0: none
    std::string group = "";
    // -1 stands for no mode, since 0 would be a mode a rule can set.
    int mode = -1;
};

const RuleCase kRuleCases[] = {
    {.name = "the package's uaccess rule",
     .text =
         R"(SUBSYSTEM=="usb", ENV{DEVTYPE}=="usb_device", ATTR{idVendor}=="1209", ATTR{idProduct}=="abcd", TAG+="uaccess")",
     .rules = {1},
     .uaccess = 1},
    {.name = "the package's group rule",
     .text =
         R"(SUBSYSTEM=="usb", ATTR{idVendor}=="1209", ATTR{idProduct}=="abcd", MODE="0660", GROUP="plugdev")",
     .rules = {1},
     .groupRule = 1,
     .modeRule = 1,
     .group = "plugdev",
     .mode = 0660},
    {.name = "ATTRS, globs and alternatives",
     .text =
         R"(SUBSYSTEMS=="usb", ATTRS{idVendor}=="12*", ATTRS{idProduct}=="0001|abc[a-f]", TAG+="uaccess")",
     .rules = {1},
     .uaccess = 1},
    {.name = "upper-case hex never matches sysfs's lower case",
     .text = R"(ATTR{idVendor}=="1209", ATTR{idProduct}=="ABCD", TAG+="uaccess")"},
    {.name = "another product",
     .text = R"(ATTR{idVendor}=="1209", ATTR{idProduct}=="0001", TAG+="uaccess")"},
    {.name = "a rule naming only the vendor is not about the board",
     .text = R"(ATTR{idVendor}=="1209", MODE="0666")"},
    {.name = "another subsystem",
     .text =
         R"(SUBSYSTEM=="hidraw", ATTRS{idVendor}=="1209", ATTRS{idProduct}=="abcd", TAG+="uaccess")"},
    {.name = "a != that excludes the board",
     .text = R"(ATTR{idVendor}=="1209", ATTR{idProduct}!="abcd", TAG+="uaccess")"},
    {.name = "comments, blank lines and a rule continued over lines",
     .text = "# ATTR{idVendor}==\"1209\", ATTR{idProduct}==\"abcd\", TAG+=\"uaccess\"\n"
             "\n"
             "ATTR{idVendor}==\"1209\", \\\n"
             "  ATTR{idProduct}==\"abcd\", TAG+=\"uaccess\"\n",
     .rules = {3},
     .uaccess = 3},
    {.name = "a file after 73-seat-late.rules tags too late",
     .text = R"(ATTR{idVendor}=="1209", ATTR{idProduct}=="abcd", TAG+="uaccess")",
     .file = "/etc/udev/rules.d/80-x.rules",
     .rules = {1},
     .lateUaccess = 1},
    {.name = "the last GROUP and MODE count, unless set with :=",
     .text =
         "ATTR{idVendor}==\"1209\", ATTR{idProduct}==\"abcd\", GROUP:=\"dialout\", MODE=\"0600\"\n"
         "ATTR{idVendor}==\"1209\", ATTR{idProduct}==\"abcd\", GROUP=\"plugdev\", MODE=\"0660\"\n",
     .rules = {1, 2},
     .groupRule = 1,
     .modeRule = 2,
     .group = "dialout",
     .mode = 0660},
    {.name = "TAG-= takes uaccess away",
     .text = "ATTR{idVendor}==\"1209\", ATTR{idProduct}==\"abcd\", TAG+=\"uaccess\"\n"
             "ATTR{idVendor}==\"1209\", ATTR{idProduct}==\"abcd\", TAG-=\"uaccess\"\n",
     .rules = {1, 2}},
    {.name = "a rule longer than udev reads is passed over, as udev does",
     .text = R"(ATTR{idVendor}=="1209", ATTR{idProduct}=="abcd", TAG+="uaccess", ENV{x}=")" +
             std::string(20'000, 'x') + "\""},
    {.name = "a mode that is not octal is ignored",
     .text = R"(ATTR{idVendor}=="1209", ATTR{idProduct}=="abcd", MODE="rw")",
     .rules = {1}},
};

std::string Place(const std::string &file, int line)
{
    return line == 0 ? "" : file + ":" + std::to_string(line);
}

TEST(UdevRules, ARuleCountsOnlyWhenItNamesTheBoardAndSaysWhatItGives)
{
    // The checks below are EXPECTs, so one failing case does not hide those after it; the trace
    // says which case a failure belongs to.
    for (const RuleCase &c : kRuleCases) {
        SCOPED_TRACE(c.name);
        // A new grant for each case, so that nothing found in one can show up in the next.
        Grant grant;
        cli::udev::ReadRules(c.text, c.file, kId, grant);
        std::vector<std::string> rules;
        // The comparison covers order and number too: a rule listed twice, or out of turn, fails.
        for (const int line : c.rules)
            rules.push_back(Place(c.file, line));
        EXPECT_EQ(grant.rules, rules);
        EXPECT_EQ(grant.uaccess, Place(c.file, c.uaccess));
        EXPECT_EQ(grant.lateUaccess, Place(c.file, c.lateUaccess));
        EXPECT_EQ(grant.group, c.group);
        EXPECT_EQ(grant.groupRule, Place(c.file, c.groupRule));
        EXPECT_EQ(grant.mode, c.mode);
        EXPECT_EQ(grant.modeRule, Place(c.file, c.modeRule));
    }
}

TEST(UdevRules, AFileInAnEarlierFolderMasksItsNamesakeAndFilesApplyByName)
{
    // The process ID keeps test programs that run at the same time out of each other's folders.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("udevrules_test-" + std::to_string(getpid()));
    // The stream is a temporary, closed at the end of its statement, so the text is in the file
    // before the folders are read.
    const auto write = [&](const std::string &path, const std::string &text) {
        std::filesystem::create_directories((root / path).parent_path());
        std::ofstream(root / path) << text;
    };
    // Ends in a comma and a space: each file below appends what its own rule gives.
    const std::string rule = R"(ATTR{idVendor}=="1209", ATTR{idProduct}=="abcd", )";
    write("etc/60-board.rules", rule + R"(GROUP="plugdev")");
    write("lib/60-board.rules", rule + R"(TAG+="uaccess")"); // masked by /etc's
    // Lies in the last folder but sorts first by name: 60-board.rules then overrides its GROUP,
    // while its MODE stays, as no later file sets one.
    write("lib/50-early.rules", rule + R"(GROUP="dialout", MODE="0660")");
    write("lib/README", rule + R"(TAG+="uaccess")"); // not a .rules file

    // The order of the folders is their precedence, etc before lib. A folder that does not exist
    // is passed over and must not stop the reading of those after it.
    const Grant grant = cli::udev::ReadRuleFolders(
        {(root / "etc").string(), (root / "missing").string(), (root / "lib").string()}, kId);
    EXPECT_EQ(grant.rules, (std::vector<std::string>{(root / "lib/50-early.rules:1").string(),
                                                     (root / "etc/60-board.rules:1").string()}));
    // Both uaccess tags stand in files that do not count, so either one showing up here means a
    // masked or foreign file was read.
    EXPECT_EQ(grant.uaccess, "");
    EXPECT_EQ(grant.group, "plugdev");
    EXPECT_EQ(grant.mode, 0660);
    std::filesystem::remove_all(root);
}

// What is not a regular file holds no rules, and is read without waiting on
// it or without end: a FIFO, a link to /dev/zero, and a link to /dev/null,
// udev's way to mask a namesake in a later folder.
TEST(UdevRules, OnlyRegularFilesAreReadAndNoneWithoutEnd)
{
    // A prefix other than the test's above, as both may run in one process and so share the
    // process ID.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("udevrules_odd-" + std::to_string(getpid()));
    std::filesystem::create_directories(root / "etc");
    std::filesystem::create_directories(root / "lib");
    const std::string rule = R"(ATTR{idVendor}=="1209", ATTR{idProduct}=="abcd", TAG+="uaccess")";
    // Would grant uaccess if the link of the same name in etc did not mask it.
    std::ofstream(root / "lib/60-masked.rules") << rule;
    std::ofstream(root / "lib/70-board.rules") << rule;
    std::filesystem::create_symlink("/dev/null", root / "etc/60-masked.rules");
    // Reads from /dev/zero never reach an end, so a reader that opened this and read on would not
    // return.
    std::filesystem::create_symlink("/dev/zero", root / "etc/10-zero.rules");
    // Opening a FIFO for reading blocks until a writer comes, and none does here. An ASSERT,
    // because without the FIFO the test would pass having shown nothing.
    ASSERT_EQ(mkfifo((root / "etc/20-fifo.rules").c_str(), 0600), 0);
    std::filesystem::create_directory(root / "etc/30-folder.rules");
    {
        // The inner scope closes the stream, and so writes out all of the file, before
        // ReadRuleFolders looks at it.
        std::ofstream huge(root / "etc/40-huge.rules");
        // The padding alone reaches the limit and the rule takes the file past it. That rule would
        // match, so its absence below shows that a file too large is dropped whole, not read up to
        // the limit.
        huge << rule << '\n' << std::string(cli::udev::kMaxRulesFile, '#');
    }

    const Grant grant =
        cli::udev::ReadRuleFolders({(root / "etc").string(), (root / "lib").string()}, kId);
    EXPECT_EQ(grant.rules, std::vector<std::string>{(root / "lib/70-board.rules:1").string()});
    // Only the huge file is reported: the links, the FIFO and the folder are passed over without a
    // word.
    EXPECT_EQ(grant.unread,
              std::vector<std::string>{(root / "etc/40-huge.rules").string() + ": larger than " +
                                       std::to_string(cli::udev::kMaxRulesFile) + " bytes"});
    std::filesystem::remove_all(root);
}

} // namespace
