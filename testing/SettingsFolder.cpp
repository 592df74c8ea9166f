#include "SettingsFolder.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace dacbench::usbtest {
namespace {

void Write(const std::filesystem::path &file, const std::string &text)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

} // namespace

SettingsFolder::SettingsFolder() : previous_(std::filesystem::current_path())
{
    std::string pattern = (std::filesystem::temp_directory_path() / "dacbench-settings-XXXXXX");
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a folder for the board settings");
    root_ = pattern;
    unsetenv("DACBENCH_BOARD");
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("HOME", (root_ / "home").c_str(), 1);
    std::filesystem::current_path(root_);
}

SettingsFolder::~SettingsFolder()
{
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(root_, ignored);
}

std::string SettingsFolder::UserFile() const
{
    return (root_ / "config" / "dacbench" / "board.conf").string();
}

std::string SettingsFolder::SystemFile() const { return VELQUOR_USB_TEST_SYSTEM_SETTINGS; }

void SettingsFolder::WriteUserFile(const std::string &text) const { Write(UserFile(), text); }

void SettingsFolder::WriteSystemFile(const std::string &text) const
{
    Write(root_ / SystemFile(), text);
}

void SettingsFolder::WriteFile(const std::string &relativePath, const std::string &text) const
{
    Write(root_ / relativePath, text);
}

void SettingsFolder::SetBoardVariable(const std::string &value)
{
    setenv("DACBENCH_BOARD", value.c_str(), 1);
}

} // namespace dacbench::usbtest
