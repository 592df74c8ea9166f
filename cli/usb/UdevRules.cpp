#include "UdevRules.h"

#include "Files.h"

#include <fnmatch.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>

namespace dacbench::cli::udev {
namespace {

// The longest rule udev reads, continuation lines and all.
constexpr std::size_t kMaxRuleLength = 16 * 1024;

// One "KEY{attribute}<op>"value"" of a rule.
struct Token {
    std::string key; // "ATTRS{idVendor}", "TAG", ...
    std::string op;  // "==", "!=", "=", "+=", "-=", ":="
    std::string value;
};

std::vector<Token> Tokens(const std::string &rule)
{
    static const std::regex kToken(
        R"re(([A-Za-z_]+(?:\{[^}]*\})?)\s*(==|!=|\+=|-=|:=|=)\s*"((?:[^"\\]|\\.)*)")re");
    std::vector<Token> tokens;
    for (auto it = std::sregex_iterator(rule.begin(), rule.end(), kToken);
         it != std::sregex_iterator(); ++it)
        tokens.push_back({(*it)[1].str(), (*it)[2].str(), (*it)[3].str()});
    return tokens;
}

// A udev pattern: shell globs, alternatives separated by '|'.
bool Matches(const std::string &pattern, const std::string &value)
{
    std::istringstream alternatives(pattern);
    for (std::string one; std::getline(alternatives, one, '|');)
        if (fnmatch(one.c_str(), value.c_str(), 0) == 0)
            return true;
    return false;
}

std::string Hex4(std::uint16_t id)
{
    char text[5];
    std::snprintf(text, sizeof text, "%04x", unsigned{id});
    return text;
}

// Whether a rule's match keys let it apply to a USB device with these IDs,
// as sysfs writes them; a rule must name both IDs to count.
bool AppliesTo(const std::vector<Token> &tokens, const std::string &vendor,
               const std::string &product)
{
    bool namesVendor = false, namesProduct = false;
    for (const Token &t : tokens) {
        if (t.op != "==" && t.op != "!=")
            continue;
        const std::string *value = nullptr;
        if (t.key == "SUBSYSTEM" || t.key == "SUBSYSTEMS") {
            static const std::string kUsb = "usb";
            value = &kUsb;
        } else if (t.key == "ATTR{idVendor}" || t.key == "ATTRS{idVendor}" ||
                   t.key == "ENV{ID_VENDOR_ID}") {
            value = &vendor;
            namesVendor = true;
        } else if (t.key == "ATTR{idProduct}" || t.key == "ATTRS{idProduct}" ||
                   t.key == "ENV{ID_MODEL_ID}") {
            value = &product;
            namesProduct = true;
        }
        if (value != nullptr && Matches(t.value, *value) != (t.op == "=="))
            return false;
    }
    return namesVendor && namesProduct;
}

std::optional<int> Mode(const std::string &text)
{
    int mode = 0;
    const char *end = text.data() + text.size();
    const auto [last, ec] = std::from_chars(text.data(), end, mode, 8);
    if (ec != std::errc() || last != end || mode > 07777)
        return std::nullopt;
    return mode;
}

} // namespace

void ReadRules(std::string_view text, const std::string &file, usb::UsbId id, Grant &grant)
{
    const std::string vendor = Hex4(id.vendor), product = Hex4(id.product);
    const std::string name = std::filesystem::path(file).filename().string();
    const bool inTime = name < kSeatLateRules;

    std::istringstream lines{std::string(text)};
    std::string line, rule;
    int number = 0, first = 0;
    while (std::getline(lines, line)) {
        ++number;
        if (rule.empty())
            first = number;
        // A backslash at the end continues the rule on the next line.
        if (!line.empty() && line.back() == '\\') {
            rule += line.substr(0, line.size() - 1);
            continue;
        }
        rule += line;
        const auto start = rule.find_first_not_of(" \t");
        // udev ignores a longer rule, and so must we: the regex's matcher
        // recurses once a character.
        const bool skip =
            start == std::string::npos || rule[start] == '#' || rule.size() > kMaxRuleLength;
        const std::vector<Token> tokens = skip ? std::vector<Token>{} : Tokens(rule);
        rule.clear();
        if (skip || !AppliesTo(tokens, vendor, product))
            continue;

        const std::string place = file + ":" + std::to_string(first);
        grant.rules.push_back(place);
        for (const Token &t : tokens) {
            if (t.key == "TAG" && t.value == "uaccess" && (t.op == "+=" || t.op == "=")) {
                (inTime ? grant.uaccess : grant.lateUaccess) = place;
            } else if (t.key == "TAG" && t.value == "uaccess" && t.op == "-=") {
                grant.uaccess.clear();
                grant.lateUaccess.clear();
            } else if (t.key == "GROUP" && (t.op == "=" || t.op == ":=") && !grant.groupFinal) {
                grant.group = t.value;
                grant.groupRule = place;
                grant.groupFinal = t.op == ":=";
            } else if (t.key == "MODE" && (t.op == "=" || t.op == ":=") && !grant.modeFinal) {
                if (const auto mode = Mode(t.value)) {
                    grant.mode = *mode;
                    grant.modeRule = place;
                    grant.modeFinal = t.op == ":=";
                }
            }
        }
    }
}

Grant ReadRuleFolders(const std::vector<std::string> &folders, usb::UsbId id)
{
    // By file name, the first folder's file masking the others'.
    std::map<std::string, std::filesystem::path> files;
    for (const std::string &folder : folders) {
        std::error_code ec;
        for (const auto &entry : std::filesystem::directory_iterator(folder, ec)) {
            const std::filesystem::path &path = entry.path();
            if (path.extension() == ".rules")
                files.emplace(path.filename().string(), path);
        }
    }
    Grant grant;
    for (const auto &[name, path] : files) {
        // Read as the settings reader reads its files: a FIFO cannot hang
        // doctor, nor a link to /dev/zero exhaust its memory. What is not a
        // regular file holds no rules, as for udev: a link to /dev/null masks
        // its namesake in a later folder.
        const platform::TextFile file = platform::ReadTextFile(path.string(), kMaxRulesFile);
        if (file.regular && !file.Ok())
            grant.unread.push_back(path.string() + ": " + file.error);
        ReadRules(file.text, path.string(), id, grant);
    }
    return grant;
}

} // namespace dacbench::cli::udev
