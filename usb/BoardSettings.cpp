/*
 * Settles which board to use and on what terms by taking one source whole and laying it over the
 * built-in values. The SettingsSources builders turn environment values into a variable text and
 * two candidate paths; ReadSettings picks the first source present and passes its text to
 * ParseBoardVariable or ParseSettingsFile. Both parsers start from a copy of the built-in settings
 * and stop at the first problem, so a caller gets either a complete reading or an error text, and
 * must check Ok() before using the settings. No state is kept between calls.
 */
#include "BoardSettings.h"

#include "Files.h"
#include "Runtime.h"
#include "System.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

namespace dacbench::usb {
namespace {

constexpr std::string_view kBlanks = " \t";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view text)
{
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    // The length is last - first + 1: for " a b\t", first is 1 and last is 3, which gives the 3
    // characters "a b". The last search cannot fail here, because a non-blank character was
    // already found.
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// Control characters (tabs aside) are refused before any text is quoted in
// a message, so that a message never carries terminal escapes.
bool HasControlCharacter(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative,
        // compare below 0x20 and be refused.
        return (u < 0x20 && c != '\t') || u == 0x7F;
    });
}

// "vvvv:pppp": 1 to 4 hexadecimal digits each side. Returns what is wrong,
// or nothing; `expected` names the form in the message.
std::optional<std::string> ParseUsbId(std::string_view text, UsbId &id, std::string_view expected)
{
    // Only the first colon splits the text. In "12:3:4" the product part is "3:4", which fails the
    // digit check.
    const auto colon = text.find(':');
    if (colon == std::string_view::npos)
        return Quoted(text) + " has no colon; expected " + std::string(expected);
    // At most 4 digits always fit in 16 bits, so the value cannot overflow. from_chars takes no
    // "0x" prefix: "0x12" parses as 0 and stops at the x, so last is not end and the text is
    // refused.
    const auto hex16 = [](std::string_view digits, std::uint16_t &value) {
        if (digits.empty() || digits.size() > 4)
            return false;
        const char *end = digits.data() + digits.size();
        const auto [last, ec] = std::from_chars(digits.data(), end, value, 16);
        return ec == std::errc() && last == end;
    };
    if (!hex16(text.substr(0, colon), id.vendor))
        return "vendor ID " + Quoted(text.substr(0, colon)) + " is not 1 to 4 hexadecimal digits";
    // The vendor has already been written to `id` by now, so after an error `id` may be half
    // changed; callers must discard it.
    if (!hex16(text.substr(colon + 1), id.product))
        return "product ID " + Quoted(text.substr(colon + 1)) + " is not 1 to 4 hexadecimal digits";
    return std::nullopt;
}

SettingsReading Failure(std::string source, std::size_t line, std::string what)
{
    // A copy, because `source` itself is moved into the result below.
    std::string where = source;
    if (line > 0)
        where += ":" + std::to_string(line);
    return {.source = std::move(source), .error = where + ": " + what};
}

} // namespace

namespace {

// The whole of a settings file, or what kept it from being read. `exists`
// says whether there is anything at `path` at all.
struct FileText {
    bool exists = false;
    std::string text;
    std::string error;
};

FileText ReadSettingsFile(const std::string &path)
{
    platform::TextFile file = platform::ReadTextFile(path, kMaxSettingsFile);
    if (file.openError == ENOENT || file.openError == ENOTDIR) {
        // A reason from WhyNotAbsent makes the file count as existing with an error, so
        // ReadSettings stops there instead of going on to the next source.
        if (auto why = platform::WhyNotAbsent(path))
            return {.exists = true, .error = std::move(*why)};
        return {};
    }
    // Any other failure to open also counts as existing, so a file that is there but cannot be
    // read is not passed over.
    return {.exists = true, .text = std::move(file.text), .error = std::move(file.error)};
}

} // namespace

std::string UsbId::Text() const
{
    // Four digits, a colon, four digits and the terminating zero fill exactly 10 bytes.
    char text[10];
    std::snprintf(text, sizeof text, "%04x:%04x", unsigned{vendor}, unsigned{product});
    return text;
}

BoardSettings BuiltInSettings()
{
    // The serial and status layout stay empty: any board with these IDs will do, and no layout is
    // named.
    return {.id = {VELQUOR_USB_VENDOR_ID, VELQUOR_USB_PRODUCT_ID},
            .timeoutMs = VELQUOR_USB_TIMEOUT_MS};
}

SettingsSources SettingsSources::For(const char *board, const char *xdgConfigHome, const char *home,
                                     std::string systemFile)
{
    SettingsSources sources{.systemFile = std::move(systemFile)};
    // Set but empty counts as not set, as for XDG_CONFIG_HOME.
    if (board != nullptr && *board != '\0')
        sources.variable = board;
    // A relative XDG_CONFIG_HOME is invalid and ignored (XDG base directories).
    if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/')
        sources.userFile = std::string(xdgConfigHome) + "/dacbench/board.conf";
    else if (home != nullptr && *home != '\0')
        sources.userFile = std::string(home) + "/.config/dacbench/board.conf";
    return sources;
}

namespace {

// A Windows path that does not depend on the working folder: "C:\..." or
// "\\server\share\...".
bool IsAbsoluteWindowsPath(std::string_view path)
{
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    // The length test comes first so that the indexes stay in range. "C:board.conf" is refused,
    // since without a separator after the colon it depends on the current folder of drive C.
    return (path.size() >= 3 && letter(path[0]) && path[1] == ':' &&
            (path[2] == '\\' || path[2] == '/')) ||
           path.starts_with("\\\\");
}

constexpr std::string_view kProgramData = "%PROGRAMDATA%";

} // namespace

SettingsSources SettingsSources::ForWindows(const char *board, const char *appData,
                                            const char *programData, std::string systemFile)
{
    SettingsSources sources;
    if (board != nullptr && *board != '\0')
        sources.variable = board;
    if (appData != nullptr && IsAbsoluteWindowsPath(appData))
        sources.userFile = std::string(appData) + "\\dacbench\\board.conf";
    if (systemFile.starts_with(kProgramData)) {
        // When this fails, systemFile stays empty, and ReadSettings skips an empty path.
        if (programData != nullptr && IsAbsoluteWindowsPath(programData))
            sources.systemFile = programData + systemFile.substr(kProgramData.size());
    } else {
        sources.systemFile = std::move(systemFile);
    }
    return sources;
}

namespace {

// An environment variable; nothing when it is unset.
const char *Or(const std::optional<std::string> &value) { return value ? value->c_str() : nullptr; }

} // namespace

SettingsSources SettingsSources::FromEnvironment(std::string systemFile)
{
    const auto board = platform::Environment(kBoardVariable);
    // The optionals passed to Or are temporaries that live until the end of the return expression,
    // so the pointers hold for the whole call. The callee copies what it keeps into strings.
    if constexpr (platform::kWindows)
        return ForWindows(Or(board), Or(platform::Environment("APPDATA")),
                          Or(platform::Environment("PROGRAMDATA")), std::move(systemFile));
    return For(Or(board), Or(platform::Environment("XDG_CONFIG_HOME")),
               Or(platform::Environment("HOME")), std::move(systemFile));
}

SettingsReading ParseBoardVariable(std::string_view value, const BoardSettings &builtIn)
{
    const std::string source = kBoardVariable;
    if (value.size() > kMaxSettingsLine)
        return Failure(source, 0,
                       "longer than " + std::to_string(kMaxSettingsLine) + " characters");
    if (HasControlCharacter(value))
        return Failure(source, 0, "holds a control character");
    SettingsReading reading{.settings = builtIn, .source = source};
    // Without a slash, find gives npos and substr(0, npos) is the whole value. Only the first
    // slash splits: "1209:0001/AB/7" has the serial number "AB/7".
    const auto slash = value.find('/');
    if (const auto wrong = ParseUsbId(value.substr(0, slash), reading.settings.id,
                                      "vvvv:pppp or vvvv:pppp/SERIAL"))
        return Failure(source, 0, *wrong);
    if (slash != std::string_view::npos) {
        reading.settings.serial = value.substr(slash + 1);
        if (reading.settings.serial.empty())
            return Failure(source, 0, "the serial number after '/' is empty");
    }
    return reading;
}

SettingsReading ParseSettingsFile(std::string_view text, std::string_view path,
                                  const BoardSettings &builtIn)
{
    const std::string source(path);
    SettingsReading reading{.settings = builtIn, .source = source};
    // Editors on Windows may start a file with a UTF-8 byte order mark.
    if (text.starts_with(kByteOrderMark))
        text.remove_prefix(kByteOrderMark.size());
    // std::less<> lets find take a string_view key without building a string.
    std::map<std::string, std::size_t, std::less<>> firstLine; // key -> line it was set on
    std::size_t number = 0;
    while (!text.empty()) {
        // Blank and comment lines count too, so the number matches what an editor shows.
        ++number;
        const auto newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
        // Must come before the control character check, which would otherwise refuse every line
        // with a Windows ending.
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.size() > kMaxSettingsLine)
            return Failure(source, number,
                           "line longer than " + std::to_string(kMaxSettingsLine) + " characters");
        if (HasControlCharacter(line))
            return Failure(source, number, "control character in the line");
        line = Trim(line);
        if (line.empty() || line.front() == '#')
            continue;

        // Only the first '=' splits, so a value may contain more of them. A '#' after the start of
        // the line is part of the value as well.
        const auto equals = line.find('=');
        if (equals == std::string_view::npos)
            return Failure(source, number, "expected key = value");
        const std::string_view key = Trim(line.substr(0, equals));
        const std::string_view value = Trim(line.substr(equals + 1));
        // The last branch of the chain below takes whatever is left as timeout-ms, so a key added
        // here needs a branch of its own there.
        if (key != "usb-id" && key != "serial" && key != "timeout-ms" && key != "status_layout")
            return Failure(source, number,
                           "unknown key " + Quoted(key) +
                               "; the keys are usb-id, serial, timeout-ms and status_layout");
        if (const auto seen = firstLine.find(key); seen != firstLine.end())
            return Failure(source, number,
                           std::string(key) + " is set twice (first on line " +
                               std::to_string(seen->second) + ")");
        firstLine.emplace(key, number);

        if (key == "usb-id") {
            if (const auto wrong = ParseUsbId(value, reading.settings.id, "vvvv:pppp"))
                return Failure(source, number, *wrong);
        } else if (key == "serial") {
            // The line check let tabs through, but SerialProblem does not: a tab inside the serial
            // number is refused here.
            if (const auto problem = SerialProblem(value))
                return Failure(source, number, "serial " + *problem);
            reading.settings.serial = value;
        } else if (key == "status_layout") {
            // An empty value would join to the settings file's folder itself. With
            // "/etc/dacbench/board.conf", "a.txt" becomes "/etc/dacbench/a.txt", while an absolute
            // path replaces the folder.
            if (value.empty())
                return Failure(source, number, "status_layout is empty");
            // A relative path names a file beside the settings file.
            reading.settings.statusLayout =
                platform::Utf8Of(platform::PathOf(source).parent_path() / platform::PathOf(value));
        } else {
            unsigned ms = 0;
            const char *end = value.data() + value.size();
            const auto [last, ec] = std::from_chars(value.data(), end, ms);
            // "250ms" stops before the end, "-5" and an empty value do not parse, and a number too
            // big for unsigned sets ec. Zero is refused because libusb takes it as no time limit.
            if (ec != std::errc() || last != end || ms < 1 || ms > kMaxTimeoutMs)
                return Failure(source, number,
                               "timeout-ms " + Quoted(value) +
                                   " is not a whole number of milliseconds from 1 to " +
                                   std::to_string(kMaxTimeoutMs));
            reading.settings.timeoutMs = ms;
        }
    }
    return reading;
}

SettingsReading ReadSettings(const SettingsSources &sources, const BoardSettings &builtIn)
{
    // A malformed variable ends in its error; the files are not tried instead.
    if (sources.variable)
        return ParseBoardVariable(*sources.variable, builtIn);
    for (const std::string &path : {sources.userFile, sources.systemFile}) {
        if (path.empty())
            continue;
        const FileText file = ReadSettingsFile(path);
        if (!file.exists)
            continue;
        if (!file.error.empty())
            return Failure(path, 0, file.error);
        // Files are not merged: a user file that sets only timeout-ms takes its IDs from
        // `builtIn`, and the system file is not read.
        return ParseSettingsFile(file.text, path, builtIn);
    }
    return {.settings = builtIn, .source = "built-in"};
}

std::optional<std::string> SerialProblem(std::string_view serial)
{
    if (serial.empty())
        return "is empty";
    if (std::any_of(serial.begin(), serial.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u < 0x20 || u == 0x7F;
        }))
        return "holds a control character";
    // Tabs were refused above, so only a space can cause this.
    if (Trim(serial).size() != serial.size())
        return "has a blank at either end";
    return std::nullopt;
}

std::optional<std::string> StatusLayoutFile(const SettingsReading &reading)
{
    if (!reading.Ok() || reading.settings.statusLayout.empty())
        return std::nullopt;
    return reading.settings.statusLayout;
}

} // namespace dacbench::usb
