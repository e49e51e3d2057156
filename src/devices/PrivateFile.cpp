/*
 * Writes a file's new content so that the destination is replaced whole or not at all, and never
 * through another user's link or file. write resolves the destination, creates its folders, clears
 * earlier unfinished temporary files, then writes and flushes an exclusively created temporary
 * beside the destination and renames it over it. syncFolder is a separate step a caller takes
 * afterwards to make that rename durable. Every system call goes through the Calls object chosen
 * by use, a single pointer shared by all callers, so a test's replacement sees each step and can
 * fail it.
 */
#include "devices/PrivateFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/Uuid.h"
#include "devices/ToolSetup.h"
#include "platform/WriteAll.h"

namespace nocturo {

namespace {

PrivateFile::Calls realCalls;
// The Calls object every operation uses; it starts at, and falls back to, the one that makes the
// real system calls.
PrivateFile::Calls* current = &realCalls;

[[noreturn]] void failWithErrno(int error, const char* what)
{
    throw std::system_error(error, std::generic_category(), what);
}

[[noreturn]] void unreadable()
{
    throw ToolSetup::Problem(ToolSetup::Problem::unreadable);
}

// The path with every symbolic link and relative part resolved by realpath, whose malloc'd buffer
// the unique_ptr frees; nothing when a component is missing or can't be read.
std::optional<std::filesystem::path> resolved(const std::filesystem::path& path)
{
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) {
        return std::nullopt;
    }
    return std::filesystem::path(real.get());
}

// "." + a name + ".duskward-" + an upper-case UUID: the name of one of our temporary files.
bool isTemporaryName(std::string_view name)
{
    constexpr std::string_view marker = ".duskward-";
    constexpr std::size_t uuidSize = 36;
    // The shortest match is one dot, a one-character name, the marker and a 36-character UUID: 48
    // characters.
    if (name.size() < 1 + 1 + marker.size() + uuidSize || name.front() != '.') {
        return false;
    }
    const std::string_view uuid = name.substr(name.size() - uuidSize);
    if (name.substr(name.size() - uuidSize - marker.size(), marker.size()) != marker) {
        return false;
    }
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        const char c = uuid[i];
        // Positions 8, 13, 18 and 23 are the dashes of the 8-4-4-4-12 form. Every other position
        // must be an upper-case hex digit, matching what temporaryPath writes, so a lower-case
        // UUID is not taken as ours.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

} // namespace

PrivateFile::Error::Error(Kind kind)
    : std::runtime_error(kind == writeUnknown ? "file write failed" : "no permission to write file")
    , kind_(kind)
{
}

PrivateFile::Calls::~Calls() = default;
int PrivateFile::Calls::lstat(const char* path, struct ::stat* status)
{
    return ::lstat(path, status);
}
int PrivateFile::Calls::stat(const char* path, struct ::stat* status)
{
    return ::stat(path, status);
}
uid_t PrivateFile::Calls::getuid()
{
    return ::getuid();
}
std::error_code PrivateFile::Calls::makeFolders(const Path& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return error;
}
int PrivateFile::Calls::open(const char* path, int flags, mode_t mode)
{
    return ::open(path, flags, mode);
}
ssize_t PrivateFile::Calls::write(int fd, const void* bytes, size_t count)
{
    return ::write(fd, bytes, count);
}
int PrivateFile::Calls::fchmod(int fd, mode_t mode)
{
    return ::fchmod(fd, mode);
}
int PrivateFile::Calls::fsync(int fd)
{
    return ::fsync(fd);
}
int PrivateFile::Calls::close(int fd)
{
    return ::close(fd);
}
int PrivateFile::Calls::rename(const char* from, const char* to)
{
    return ::rename(from, to);
}
int PrivateFile::Calls::unlink(const char* path)
{
    return ::unlink(path);
}
int PrivateFile::Calls::chmod(const char* path, mode_t mode)
{
    return ::chmod(path, mode);
}

PrivateFile::Calls& PrivateFile::calls()
{
    return *current;
}

void PrivateFile::use(Calls* calls)
{
    // A null pointer restores the real calls rather than leaving current null.
    current = calls ? calls : &realCalls;
}

PrivateFile::Path PrivateFile::destination(const Path& file)
{
    Calls& sys = calls();
    struct ::stat status { };
    // errno is read after the call, so a replacement Calls must set errno when it fails. A missing
    // path is a new file and is written as given.
    if (sys.lstat(file.c_str(), &status) != 0) {
        if (errno == ENOENT) {
            return file;
        }
        unreadable();
    }
    if (S_ISLNK(status.st_mode)) {
        // The target is judged by the same rules; a link that leads nowhere is refused.
        auto target = resolved(file);
        // realpath already follows the whole chain, so the recursion sees a non-link; a result
        // equal to the link itself would recurse without end.
        if (!target || *target == file) {
            unreadable();
        }
        return destination(*target);
    }
    // Only a regular file owned by the calling user may be overwritten; a folder, device, pipe or
    // another user's file is refused.
    if (S_ISREG(status.st_mode) && status.st_uid == sys.getuid()) {
        return file;
    }
    unreadable();
}

PrivateFile::Path PrivateFile::temporaryPath(const Path& destination)
{
    auto uuid = base::Uuid::random();
    // A UUID that can't be made fails the write before anything is created.
    if (!uuid) {
        throw Error(Error::writeUnknown);
    }
    return destination.parent_path()
        / ("." + destination.filename().string() + ".duskward-" + uuid->uppercased());
}

void PrivateFile::removeLeftovers(const Path& folder)
{
    // An empty folder stands for the working directory, as for a file name with no parent. Every
    // check and unlink then works relative to this one descriptor.
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    DIR* entries = ::fdopendir(fd);
    if (!entries) {
        ::close(fd);
        return;
    }
    std::vector<std::string> stale;
    // Names are collected first and removed only after the listing ends, so the directory isn't
    // changed while readdir walks it.
    while (const dirent* entry = ::readdir(entries)) {
        struct ::stat status { };
        // AT_SYMLINK_NOFOLLOW makes a link with a matching name fail the regular-file test instead
        // of reaching its target.
        if (isTemporaryName(entry->d_name) && ::fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISREG(status.st_mode) && status.st_uid == ::getuid()) {
            stale.emplace_back(entry->d_name);
        }
    }
    for (const std::string& name : stale) {
        ::unlinkat(fd, name.c_str(), 0); // one that is already gone is as good
    }
    ::closedir(entries);
}

void PrivateFile::write(std::string_view bytes, const Path& file, bool executable)
{
    Calls& sys = calls();
    // Resolved first so the temporary goes in the real target's folder, which keeps the rename
    // within one filesystem.
    const Path target = destination(file);
    if (std::error_code error = sys.makeFolders(target.parent_path())) {
        throw std::system_error(error, "create folder");
    }
    // Runs before this write's temporary exists, so only earlier writes' leftovers can match.
    removeLeftovers(target.parent_path());
    const Path temporary = temporaryPath(target);
    // An exceeded file-size limit then fails the write with EFBIG instead of ending the process,
    // and the temporary is removed.
    platform::ignoreFileSizeSignal();
    const mode_t mode = executable ? executableMode : privateMode;
    // O_EXCL with O_NOFOLLOW refuses any existing entry at the temporary name, link or not, so the
    // bytes land only in a file this call just created.
    const int fd = sys.open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        throw Error(Error::writeUnknown);
    }
    // Removes the temporary after a failure; close is false once close has already been tried, so
    // the descriptor is never closed twice.
    auto abandon = [&](bool close) {
        if (close) {
            sys.close(fd);
        }
        sys.unlink(temporary.c_str());
    };

    for (std::size_t done = 0; done < bytes.size();) {
        // Short writes resume from done and EINTR retries; a zero-byte write counts as EIO so the
        // loop can't spin. Example: 10 bytes written as 6, then 4, end with done at 10.
        const ssize_t n = sys.write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            abandon(true);
            failWithErrno(error, "write");
        }
        done += static_cast<std::size_t>(n);
    }
    // Exactly this mode, whatever the creation mask took away.
    if (sys.fchmod(fd, mode) != 0) {
        abandon(true);
        throw Error(Error::writeNoPermission);
    }
    // The data must be on disk before the rename, or a crash could leave the destination's name on
    // an empty or partial file.
    if (sys.fsync(fd) != 0) {
        const int error = errno;
        abandon(true);
        failWithErrno(error, "fsync");
    }
    if (sys.close(fd) != 0) {
        const int error = errno;
        abandon(false);
        failWithErrno(error, "close");
    }
    // rename replaces the destination in one step; on failure the old content stays and the
    // temporary is removed.
    if (sys.rename(temporary.c_str(), target.c_str()) != 0) {
        abandon(false);
        throw Error(Error::writeUnknown);
    }
}

void PrivateFile::syncFolder(const Path& file)
{
    Calls& sys = calls();
    // A bare file name has an empty parent, which stands for the working directory.
    const Path folder = file.parent_path().empty() ? Path(".") : file.parent_path();
    const int fd = sys.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) {
        failWithErrno(errno, "open folder");
    }
    if (sys.fsync(fd) != 0) {
        const int error = errno;
        sys.close(fd);
        failWithErrno(error, "fsync folder");
    }
    sys.close(fd);
}

void PrivateFile::tighten(const Path& file)
{
    Calls& sys = calls();
    struct ::stat status { };
    // A missing path is left alone; destination then refuses a non-regular file or another user's
    // file.
    if (sys.stat(file.c_str(), &status) != 0) {
        return;
    }
    const Path target = destination(file);
    auto bits = mode(target);
    // Keeps only the owner bits and drops group, other and special bits: 0644 becomes 0600, 04755
    // becomes 0700. A file already at 0600 is not touched.
    if (bits && (*bits & 077) != 0) {
        if (sys.chmod(target.c_str(), *bits & 0700) != 0) {
            throw Error(Error::writeNoPermission);
        }
    }
}

std::optional<mode_t> PrivateFile::mode(const Path& file)
{
    struct ::stat status { };
    if (calls().stat(file.c_str(), &status) != 0) {
        return std::nullopt;
    }
    // stat follows links, so this is the target's mode: 0100644 for a regular file gives 0644.
    return status.st_mode & 07777;
}

} // namespace nocturo
