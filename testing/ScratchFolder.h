// A folder of one test's own, made afresh under the test's temporary folder
// and removed with everything in it when the test is done, so that tests
// running side by side never share one.
#pragma once

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

class ScratchFolder {
public:
    /// A folder named dacbench-<random> that did not exist before.
    explicit ScratchFolder(const std::filesystem::path &under)
    {
        std::random_device random;
        for (int tries = 0; tries < 100; ++tries) {
            const auto candidate = under / ("dacbench-" + std::to_string(random()));
            std::error_code error;
            if (std::filesystem::create_directory(candidate, error)) {
                path_ = candidate;
                return;
            }
            if (error)
                break;
        }
        throw std::runtime_error("cannot make a folder in " + under.string());
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    const std::filesystem::path &Path() const { return path_; }
    /// The path of `name` in it.
    std::string operator/(const std::string &name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};
