#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "account/BuildSettings.h"
#include "support/ScratchFolder.h"

namespace nocturo::test {

// A device key of this build with the given 12-character device prefix.
inline std::string deviceKey(const std::string& prefix, char fill = 'A')
{
    return BuildSettings::current().keyVendorPrefix + "_live_" + prefix + "_" + std::string(42, fill) + "z";
}

// A throw-away home folder with helpers to lay out and read back the tools' files.
class ToolHome {
public:
    using Path = std::filesystem::path;

    ToolHome()
        : folder_("nocturo-home")
    {
    }

    Path path() const { return folder_.path(); }
    Path operator/(const std::string& relative) const { return path() / relative; }

    Path put(const std::string& relative, const std::string& text, mode_t mode = 0644) const
    {
        const Path file = path() / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
        ::chmod(file.c_str(), mode);
        return file;
    }

    static std::string read(const Path& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static mode_t mode(const Path& file)
    {
        struct ::stat status {};
        ::lstat(file.c_str(), &status);
        return status.st_mode & 07777;
    }

    // Every name in `folder`, for checking that no temporary file stayed behind.
    static std::vector<std::string> names(const Path& folder)
    {
        std::vector<std::string> found;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
            found.push_back(entry.path().filename().string());
        }
        std::sort(found.begin(), found.end());
        return found;
    }

private:
    ScratchFolder folder_;
};

} // namespace nocturo::test
