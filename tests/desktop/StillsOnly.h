#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "ui/Resources.h"

namespace nocturo::test {

// While it lives, the application's resources are only the mascot's stills: no movie stands in for them.
class StillsOnly {
public:
    StillsOnly()
    {
        const auto folder = std::filesystem::path(::testing::TempDir()) / "stills-only";
        std::filesystem::create_directories(folder);
        for (const char* name : { "pip-sleepy.svg", "pip-vampire.svg" }) {
            std::filesystem::copy_file(std::filesystem::path(saved_) / name, folder / name,
                std::filesystem::copy_options::overwrite_existing);
        }
        ui::Resources::setDirectory(folder.string());
    }
    ~StillsOnly() { ui::Resources::setDirectory(saved_); }
    StillsOnly(const StillsOnly&) = delete;
    StillsOnly& operator=(const StillsOnly&) = delete;

private:
    std::string saved_ = ui::Resources::directory();
};

} // namespace nocturo::test
