#pragma once

#include <functional>
#include <optional>
#include <string>

namespace nocturo::ui {

// The application's own resource files (logos, scene images, mascot art), looked up by name and extension.
class Resources {
public:
    // The full path of "<name>.<extension>" when that file exists in the directory.
    static std::optional<std::string> path(const std::string& name, const std::string& extension);
    // Whether the file can be read as an image. The renderer installs a decoding check; until then a
    // readable, non-empty file counts.
    static bool readableImage(const std::string& path);

    // Looks in `directory` from now on (by default, the build's resources folder).
    static void setDirectory(std::string directory);
    static const std::string& directory();
    static void setImageProbe(std::function<bool(const std::string&)> probe);

    Resources() = delete;
};

} // namespace nocturo::ui
