/*
 * Finds and swaps device keys in the coding tools' settings files, and derives the label sent with
 * a minted device. scan visits each location under the home folder, clears leftover temporary
 * files beside it, reads the file and keeps the prefix of the first key found. replaceKey repeats
 * that read and match before writing the swapped text through PrivateFile. label cleans the name
 * that computerName takes from machine-info or the host name.
 */
#include "devices/LocalTools.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include "base/Text.h"
#include "devices/PrivateFile.h"

namespace nocturo {

namespace {

constexpr std::size_t maxLabelLength = 40;
constexpr std::string_view labelCharacters
    = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_ .'-";

// Whole user-perceived characters of `text`, so that a letter carrying an accent goes as one.
std::vector<std::string_view> characters(std::string_view text)
{
    std::vector<std::string_view> pieces;
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !iterator) {
        utext_close(utext);
        return pieces;
    }
    iterator->setText(utext, status);
    for (int32_t start = iterator->first(), end = iterator->next(); end != icu::BreakIterator::DONE;
         start = end, end = iterator->next()) {
        pieces.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    }
    utext_close(utext);
    return pieces;
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to)
{
    // The search resumes after the inserted text, so a replacement that itself contains `from` is
    // not replaced again.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

} // namespace

std::optional<std::string> LocalTools::prettyHostName(std::string_view machineInfo)
{
    std::istringstream info { std::string(machineInfo) };
    std::string line;
    while (std::getline(info, line)) {
        constexpr std::string_view key = "PRETTY_HOSTNAME=";
        if (line.rfind(key, 0) != 0) {
            continue;
        }
        std::string value = line.substr(key.size());
        // Strips one pair of matching quotes, so a double-quoted Dev's box becomes Dev's box. A
        // backslash is then dropped and the character after it kept, so Dev\'s gives Dev's. A lone
        // trailing backslash stays.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')
            && value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        std::string plain;
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '\\' && i + 1 < value.size()) {
                ++i;
            }
            plain += value[i];
        }
        if (!plain.empty()) {
            return plain;
        }
    }
    return std::nullopt;
}

const char* LocalTools::SwapError::what() const noexcept
{
    return kind_ == changed ? "the tool's settings changed" : "not a device key";
}

std::optional<std::string> LocalTools::read(const Path& file)
{
    // Non-blocking, so a pipe or device at the path can't hold the main thread; only regular files.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer { fd };
    // fstat on the open descriptor checks the very file being read, and the size limit turns away
    // large files before any byte is read.
    struct ::stat status { };
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0
        || static_cast<std::size_t>(status.st_size) > maxFileSize) {
        return std::nullopt;
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > maxFileSize) {
            return std::nullopt; // grew while being read
        }
    }
    if (!base::isValidUtf8(text)) {
        return std::nullopt;
    }
    return text;
}

std::vector<LocalTool> LocalTools::scan(const Path& home)
{
    std::vector<LocalTool> tools;
    for (const Location& location : locations) {
        const Path file = home / location.path;
        // A write killed half-way left its temporary file, perhaps with a key in it.
        PrivateFile::removeLeftovers(file.parent_path());
        auto text = read(file);
        if (!text) {
            continue;
        }
        if (auto match = keyPattern().firstMatch(*text)) {
            tools.push_back({ std::string(location.client), file, std::string(match->prefix) });
        }
    }
    return tools;
}

void LocalTools::replaceKey(const LocalTool& tool, const std::string& key)
{
    // The checks run in order. A bad key fails before the file is read. A file that can't be read,
    // holds no key, or now holds a key with another prefix counts as changed, so a key written
    // since the scan is not overwritten.
    if (!keyPattern().isWholeKey(key)) {
        throw SwapError(SwapError::badKey);
    }
    auto text = read(tool.file);
    if (!text) {
        throw SwapError(SwapError::changed);
    }
    auto match = keyPattern().firstMatch(*text);
    if (!match || match->prefix != tool.prefix) {
        throw SwapError(SwapError::changed);
    }
    const std::string old(match->key);
    const std::string updated = replaceAll(*text, old, key);
    const auto mode = PrivateFile::mode(tool.file);
    // 0100 is the owner-execute bit of the file's current mode. A file whose mode can't be read is
    // written as not executable.
    const bool executable = mode && (*mode & 0100) != 0;
    PrivateFile::write(updated, tool.file, executable);
}

std::string LocalTools::label(std::optional<std::string> name)
{
    std::string source = name.value_or("Computer");
    source = replaceAll(std::move(source), "\u2019", "'");

    // Only clusters that are one byte found in labelCharacters survive, so an accented letter or
    // an emoji is dropped whole. The typographic apostrophe was turned into ' first so that it
    // survives.
    std::string kept;
    for (std::string_view character : characters(source)) {
        if (character.size() == 1 && labelCharacters.find(character[0]) != std::string_view::npos) {
            kept += character[0];
        }
    }
    // Runs of spaces collapse to one, and spaces at either end go: "Dev's   Laptop " becomes
    // "Dev's Laptop". The 40-character cut can end on a space, so the result is trimmed after it.
    std::string joined;
    for (std::size_t at = 0; at < kept.size();) {
        const std::size_t end = std::min(kept.find(' ', at), kept.size());
        if (end > at) {
            if (!joined.empty()) {
                joined += ' ';
            }
            joined.append(kept, at, end - at);
        }
        at = end + 1;
    }
    joined
        = base::trim(joined.substr(0, std::min(joined.size(), maxLabelLength)), base::TrimSet::spacesAndTabs);
    return joined.empty() ? "Computer" : joined;
}

std::optional<std::string> LocalTools::computerName()
{
    std::optional<std::string> hostName;
    // gethostname may fill one byte fewer than the buffer holds, so the name stays terminated even
    // when cut. An empty name counts as none.
    char host[HOST_NAME_MAX + 1] = {};
    if (::gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') {
        hostName = std::string(host);
    }
    return computerName("/etc/machine-info", std::move(hostName));
}

std::optional<std::string> LocalTools::computerName(
    const Path& machineInfo, std::optional<std::string> hostName)
{
    // A missing file reads as empty text with no PRETTY_HOSTNAME, so the host name is used.
    std::ifstream file(machineInfo);
    if (auto pretty = prettyHostName(std::string(std::istreambuf_iterator<char>(file), {}))) {
        return pretty;
    }
    return hostName;
}

} // namespace nocturo
