#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace nocturo {

// The one way anything is written into a coding tool's files: never through a link into someone
// else's file, never over anything but the user's own regular file, never half-written, and readable
// by the owner only. Writes go to an exclusive temporary file in the same folder, are flushed to disk
// and then renamed over the destination.
struct PrivateFile {
    using Path = std::filesystem::path;

    // A failed open, rename or mode change. Failures of the folder creation, the write, the flush and
    // the close come through as std::system_error with the call's errno.
    class Error : public std::runtime_error {
    public:
        enum Kind {
            writeUnknown,
            writeNoPermission,
        };
        explicit Error(Kind kind);
        Kind kind() const { return kind_; }

    private:
        Kind kind_;
    };

    // The system calls a write makes, behind one seam so that tests can fail each step.
    class Calls {
    public:
        virtual ~Calls();
        virtual int lstat(const char* path, struct ::stat* status);
        virtual int stat(const char* path, struct ::stat* status);
        virtual uid_t getuid();
        virtual std::error_code makeFolders(const Path& folder);
        virtual int open(const char* path, int flags, mode_t mode);
        virtual ssize_t write(int fd, const void* bytes, size_t count);
        virtual int fchmod(int fd, mode_t mode);
        virtual int fsync(int fd);
        virtual int close(int fd);
        virtual int rename(const char* from, const char* to);
        virtual int unlink(const char* path);
        virtual int chmod(const char* path, mode_t mode);
    };

    // The calls in use; `use` replaces them until `use(nullptr)` puts the real ones back.
    static Calls& calls();
    static void use(Calls* calls);

    static constexpr mode_t privateMode = 0600;
    static constexpr mode_t executableMode = 0700;

    // Replaces the destination's content with `bytes`, mode 0600 (0700 when executable). Throws
    // ToolSetup::Problem (unreadable) for a destination that is not a missing path or the user's own
    // regular file, Error or std::system_error otherwise; the destination is unchanged on any failure
    // and no temporary file remains. A file-size limit ends the write with EFBIG, not the process.
    static void write(std::string_view bytes, const Path& file, bool executable);
    // Flushes the folder that holds `file` to disk, so that a file just renamed into it stays there
    // after a crash. Throws std::system_error.
    static void syncFolder(const Path& file);
    // The path really to be written: the final target of any symbolic links. Throws
    // ToolSetup::Problem (unreadable).
    static Path destination(const Path& file);
    // Takes group and other permissions away from an existing file; nothing when there is none.
    static void tighten(const Path& file);
    // The low twelve bits of the file's mode, following links; nothing when its status can't be read.
    static std::optional<mode_t> mode(const Path& file);

    // ".settings.json.duskward-<UUID>" next to the destination.
    static Path temporaryPath(const Path& destination);
    // Removes the temporary files of writes that never finished (the process was killed between the
    // open and the rename) from `folder`: the user's own regular files named as temporaryPath names
    // them. They may hold a device key. Never fails; a missing folder has none.
    static void removeLeftovers(const Path& folder);

    PrivateFile() = delete;
};

} // namespace nocturo
