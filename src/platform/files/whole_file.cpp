// Whole-file writes: a temporary file in the target's folder, synced, then moved into place, so
// a reader never sees half a file and a failure leaves nothing behind.
#include "platform/files/whole_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace kzc::files {

namespace {
namespace fs = std::filesystem;

// The error number comes in as an argument so that a caller can save errno before its cleanup
// calls overwrite it.
std::string errnoText(const std::string& what, const fs::path& path, int err) {
    return what + " " + path.string() + ": " + std::strerror(err);
}

// A synced temporary file beside `path` holding `bytes`; returns its path.
Result<fs::path> writeTemporary(const fs::path& path, std::string_view bytes, FileAccess access) {
    // A bare name such as "a.txt" has no parent path, so "." stands in. The temporary file must
    // share the target's folder because a rename cannot cross file systems.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    // For "out/a.txt" this gives "out/.a.txt.tmp-XXXXXX"; mkstemp overwrites the six X in place,
    // so the string then holds the real name.
    std::string pattern = (folder / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return fail(errnoText("cannot create a temporary file for", path, errno));
    const fs::path temp(pattern);
    // Saves errno first, since close and unlink may change it. Use it only while fd is still open.
    auto abandon = [&](const std::string& what) {
        const int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return fail(errnoText(what, path, err));
    };
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    // One write may take fewer bytes than asked: of 10 bytes, 4 may go out, leaving p 4 further on
    // and left at 6. Empty input skips the loop and gives an empty file.
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return abandon("cannot write");
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // The mode is set whatever the umask.
    if (::fchmod(fd, access == FileAccess::OwnerOnly ? 0600 : 0644) != 0)
        return abandon("cannot set the mode of");
    // Syncing must come before the move, or a crash could leave the final name on incomplete data.
    if (::fsync(fd) != 0) return abandon("cannot sync");
    // A failed close does not go through abandon, which would close the same descriptor number
    // again.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return fail(errnoText("cannot close", path, err));
    }
    return temp;
}

// A rename changes the folder, so the folder needs its own sync for the new name to survive a
// power loss. Errors are ignored because the file is already in place.
void syncFolder(const fs::path& path) {
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Moves `temp` to `path` unless `path` exists.
NewFile moveIntoPlaceNoReplace(const fs::path& temp, const fs::path& path, std::string& error) {
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
        return NewFile::Written;
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
        // File systems without RENAME_NOREPLACE: a hard link also refuses an existing name.
        if (::link(temp.c_str(), path.c_str()) == 0) {
            ::unlink(temp.c_str());
            return NewFile::Written;
        }
        // The link's error replaces the first one, so the EEXIST test below serves both routes.
        err = errno;
    }
    ::unlink(temp.c_str());
    if (err == EEXIST) {
        error = path.string() + " exists already";
        return NewFile::Exists;
    }
    error = errnoText("cannot move the file into place at", path, err);
    return NewFile::Failed;
}

}  // namespace

// Recurses up to the first existing folder, then creates downwards: with only "a" present, "a/b/c"
// makes "a/b" and then "a/b/c".
Status createPrivateFolders(const fs::path& path) {
    if (path.empty()) return Ok{};
    std::error_code ec;
    if (fs::is_directory(path, ec)) return Ok{};
    const fs::path parent = path.parent_path();
    // A root is its own parent and a single relative name has an empty one; both end the
    // recursion.
    if (!parent.empty() && parent != path) {
        if (Status st = createPrivateFolders(parent); !st) return st;
    }
    // EEXIST is let through because another process may have just made the folder; the check below
    // catches a plain file of that name.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(errnoText("cannot create", path, errno));
    // mkdir honours the umask, which can only take bits away; a folder already there stays as it is.
    if (!fs::is_directory(path, ec)) return fail(path.string() + " is not a folder");
    return Ok{};
}

NewFile writeNew(const fs::path& path, std::string_view bytes, std::string& error, FileAccess access) {
    auto temp = writeTemporary(path, bytes, access);
    if (!temp) {
        error = temp.error();
        return NewFile::Failed;
    }
    const NewFile outcome = moveIntoPlaceNoReplace(*temp, path, error);
    if (outcome == NewFile::Written) syncFolder(path);
    return outcome;
}

// The rename swaps the name in one step, so the old file stays whole until then. The result takes
// its mode from `access`, not from the file it replaces.
Status writeFileAtomically(const fs::path& path, std::string_view bytes, FileAccess access) {
    auto temp = writeTemporary(path, bytes, access);
    if (!temp) return fail(temp.error());
    if (::rename(temp->c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp->c_str());
        return fail(errnoText("cannot move the file into place at", path, err));
    }
    syncFolder(path);
    return Ok{};
}

Status writeNewFileAtomically(const fs::path& path, std::string_view bytes, FileAccess access) {
    std::string error;
    if (writeNew(path, bytes, error, access) != NewFile::Written) return fail(error);
    return Ok{};
}

Result<std::string> readWholeFile(const fs::path& path, std::size_t maxBytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(errnoText("cannot open", path, errno));
    auto tooLarge = [&] {
        ::close(fd);
        return fail(path.string() + " is larger than " + std::to_string(maxBytes) +
                    " bytes, the most it may hold");
    };
    struct stat info {};
    // Refuses an oversized regular file before reading it. Devices and pipes give no such size and
    // a file may grow, so the loop checks too.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::uintmax_t>(info.st_size) > maxBytes)
        return tooLarge();
    std::string bytes;
    char buf[1 << 16];
    while (true) {
        if (bytes.size() > maxBytes) return tooLarge();
        // Asks for up to one byte past the limit: with maxBytes 10, an eleventh byte proves the
        // file too long, while exactly 10 bytes end in a read of 0.
        const ssize_t n = ::read(fd, buf, std::min(sizeof buf, maxBytes + 1 - bytes.size()));
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return fail(errnoText("cannot read", path, err));
        }
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

}  // namespace kzc::files
