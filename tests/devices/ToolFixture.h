#pragma once

#include <sys/stat.h>

#include <cstdio>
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

// Reads each file with a real parser, python3's `module` ("tomllib" or "json"); answers, per file, the
// document as compact JSON or "error: " and the parser's complaint.
inline std::vector<std::string> parsedBy(
    const std::string& module, const std::vector<std::filesystem::path>& files)
{
    std::string command = "python3 -c 'import json, sys, tomllib\n"
                          "for name in sys.argv[1:]:\n"
                          "    try:\n"
                          "        print(json.dumps("
        + module
        + ".load(open(name, \"rb\")), sort_keys=True, default=str))\n"
          "    except Exception as error:\n"
          "        print(\"error: \" + str(error).replace(\"\\n\", \" \"))\n'";
    for (const auto& file : files) {
        command += " '" + file.string() + "'";
    }
    std::vector<std::string> lines;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::string out;
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
            out.append(buffer, n);
        }
        ::pclose(pipe);
        for (std::size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos;
             start = end + 1) {
            lines.push_back(out.substr(start, end - start));
        }
    }
    return lines;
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
        struct ::stat status { };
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
