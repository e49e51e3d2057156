/*
 * Turns a moment's card into PNG bytes through the injected renderer and writes them into the
 * temporary folder through a temporary file and a rename. On request it copies that file into a
 * folder under Pictures or puts the bytes on the pasteboard. Each step reports failure as false or
 * nothing.
 */
#include "invites/ShareExport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "invites/ShareCard.h"
#include "platform/Pasteboard.h"
#include "platform/WriteAll.h"

namespace nocturo {

bool ShareExport::writeAtomically(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::string aside = path + ".XXXXXX";
    const int fd = ::mkstemp(aside.data());
    if (fd < 0) {
        return false;
    }
    // The fsync before close and rename means the renamed file's bytes have reached the disk; a
    // failed write, sync, close or rename removes the temporary file.
    const bool written = platform::writeAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(aside.c_str(), path.c_str()) != 0) {
        ::unlink(aside.c_str());
        return false;
    }
    return true;
}

std::optional<ShareExport::Exported> ShareExport::png(const ShareMoment& moment) const
{
    if (!render) {
        return std::nullopt;
    }
    // Scale 2 turns the 540 × 675-point card into a 1080 × 1350-pixel PNG.
    auto bytes = render(ShareCard { moment }, ShareCard::width, ShareCard::height, 2);
    // An empty result counts as a failed render.
    if (!bytes || bytes->empty()) {
        return std::nullopt;
    }
    const std::string file = (std::filesystem::path(temporaryFolder) / moment.fileName()).string();
    if (!writeAtomically(file, *bytes)) {
        return std::nullopt;
    }
    return Exported { file, std::move(*bytes) };
}

std::optional<std::string> ShareExport::save(const std::string& file) const
{
    if (!picturesFolder || picturesFolder->empty()) {
        return std::nullopt;
    }
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(*picturesFolder) / "Nocturo";
    const fs::path destination = folder / fs::path(file).filename();
    std::error_code error;
    // An existing folder is not an error for create_directories, so only a real failure stops the
    // save.
    fs::create_directories(folder, error);
    if (error) {
        return std::nullopt;
    }
    // A copy from earlier in the same minute is replaced, not kept beside the new one.
    if (fs::exists(fs::symlink_status(destination, error)) && !fs::remove(destination, error)) {
        return std::nullopt;
    }
    error.clear();
    if (!fs::copy_file(file, destination, error) || error) {
        return std::nullopt;
    }
    return destination.string();
}

bool ShareExport::copy(const std::vector<std::uint8_t>& png)
{
    platform::Pasteboard& pasteboard = platform::Pasteboard::general();
    pasteboard.clear();
    return pasteboard.setPng(png);
}

} // namespace nocturo
