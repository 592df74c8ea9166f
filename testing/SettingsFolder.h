// Board settings of one test process, in a folder of its own: the test
// writes the user's or the system's board.conf and sets DACBENCH_BOARD as a
// case needs, before the first request, and the library reads those and
// nothing of the machine's.
#ifndef DACBENCH_TESTS_SETTINGS_FOLDER_H
#define DACBENCH_TESTS_SETTINGS_FOLDER_H

#include <filesystem>
#include <string>

namespace dacbench::usbtest {

class SettingsFolder {
public:
    // Makes the folder and points the process at it: DACBENCH_BOARD unset,
    // XDG_CONFIG_HOME and HOME inside it, and it the working folder, where
    // the tests' build of the library (velquor-usbtest) looks for the
    // system's board.conf.
    SettingsFolder();
    ~SettingsFolder(); // removes it
    SettingsFolder(const SettingsFolder &) = delete;
    SettingsFolder &operator=(const SettingsFolder &) = delete;

    std::string UserFile() const;   // $XDG_CONFIG_HOME/dacbench/board.conf
    std::string SystemFile() const; // as the tests' library names it
    void WriteUserFile(const std::string &text) const;
    void WriteSystemFile(const std::string &text) const;
    // Any other file of the system a test build reads below its working
    // folder: "etc/udev/rules.d/60-dacbench.rules", "run/systemd/seats/seat0".
    void WriteFile(const std::string &relativePath, const std::string &text) const;
    static void SetBoardVariable(const std::string &value); // DACBENCH_BOARD

private:
    std::filesystem::path root_;
    std::filesystem::path previous_;
};

} // namespace dacbench::usbtest

#endif // DACBENCH_TESTS_SETTINGS_FOLDER_H
