/*
 * Resolves resource files by name against a directory held in function-local static storage, and
 * tells whether a file can serve as an image, deferring to an installed probe when one is set.
 * Both settings are process-wide, so a later setDirectory or setImageProbe changes every lookup
 * made after it.
 */
#include "ui/Resources.h"

#include <filesystem>
#include <fstream>

namespace nocturo::ui {

namespace {

std::string& directoryStorage()
{
    static std::string dir = NOCTURO_RESOURCE_DIR;
    return dir;
}

std::function<bool(const std::string&)>& probeStorage()
{
    static std::function<bool(const std::string&)> probe;
    return probe;
}

} // namespace

std::optional<std::string> Resources::path(const std::string& name, const std::string& extension)
{
    // Names come from the code, never from outside; still, keep lookups inside the folder.
    if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos) {
        return std::nullopt;
    }
    // With the directory "/res", name "logo" and extension "png", p is "/res/logo.png". A failing
    // filesystem check reports through ec instead of throwing, and counts as absent.
    const std::filesystem::path p = std::filesystem::path(directoryStorage()) / (name + "." + extension);
    std::error_code ec;
    if (std::filesystem::is_regular_file(p, ec)) {
        return p.string();
    }
    return std::nullopt;
}

bool Resources::readableImage(const std::string& path)
{
    if (probeStorage()) {
        return probeStorage()(path);
    }
    std::ifstream in(path, std::ios::binary);
    // A file that opens but is empty counts as unreadable, because peek returns eof at its first
    // byte.
    return in && in.peek() != std::ifstream::traits_type::eof();
}

void Resources::setDirectory(std::string directory)
{
    directoryStorage() = std::move(directory);
}

const std::string& Resources::directory()
{
    return directoryStorage();
}

void Resources::setImageProbe(std::function<bool(const std::string&)> probe)
{
    probeStorage() = std::move(probe);
}

} // namespace nocturo::ui
