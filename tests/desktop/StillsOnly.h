#pragma once

#include <filesystem>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "ui/Resources.h"

namespace nocturo::test {

// While it lives, the application's resources are only the mascot's stills: no movie stands in for them.
class StillsOnly {
public:
    StillsOnly()
    {
        // One folder a process: tests running side by side would otherwise rewrite a drawing while another
        // reads it.
        const auto folder
            = std::filesystem::path(::testing::TempDir()) / ("stills-only-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        for (const char* name : { "pip-sleepy.svg", "pip-vampire.svg" }) {
            std::filesystem::copy_file(std::filesystem::path(saved_) / name, folder / name,
                std::filesystem::copy_options::overwrite_existing);
        }
        ui::Resources::setDirectory(folder.string());
        folder_ = folder;
    }
    ~StillsOnly()
    {
        ui::Resources::setDirectory(saved_);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    StillsOnly(const StillsOnly&) = delete;
    StillsOnly& operator=(const StillsOnly&) = delete;

private:
    std::string saved_ = ui::Resources::directory();
    std::filesystem::path folder_;
};

} // namespace nocturo::test
