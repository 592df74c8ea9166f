// The USB board's settings readers on any input, as a board.conf's text and
// as DACBENCH_BOARD's value: they never crash; a reading is either settings
// within their bounds or one message that names where the fault is; and no
// message or setting carries a control character, since dacctl doctor
// prints them to a terminal.
#include "BoardSettings.h"
#include "Property.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

using namespace dacbench;

namespace {

bool Printable(std::string_view text)
{
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && c != '\t') || u == 0x7F;
    });
}

void CheckReading(const usb::SettingsReading &r, std::string_view where)
{
    Check(Printable(r.error), "a control character in the message");
    if (!r.Ok()) {
        Check(r.error.starts_with(std::string(where) + ":"), "message names another source");
        return;
    }
    Check(Printable(r.settings.serial), "a control character in the serial");
    Check(r.settings.timeoutMs >= 1 && r.settings.timeoutMs <= usb::kMaxTimeoutMs,
          "timeout out of bounds");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const usb::BoardSettings builtIn = usb::BuiltInSettings();

    const usb::SettingsReading file = usb::ParseSettingsFile(text, "board.conf", builtIn);
    CheckReading(file, "board.conf");
    if (!file.Ok()) {
        // "board.conf:<line>: ...", a line that the text has.
        const auto lines = static_cast<unsigned long>(std::count(text.begin(), text.end(), '\n'));
        const unsigned long line = std::strtoul(file.error.c_str() + 11, nullptr, 10);
        Check(line >= 1 && line <= lines + 1, "message names a line the text does not have");
    }

    const usb::SettingsReading variable = usb::ParseBoardVariable(text, builtIn);
    CheckReading(variable, "DACBENCH_BOARD");
    if (variable.Ok())
        Check(variable.settings.timeoutMs == builtIn.timeoutMs, "the variable set a timeout");
    return 0;
}
