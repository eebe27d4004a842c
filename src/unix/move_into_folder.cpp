// Moving a failed file into the failed folder on POSIX: by a rename into the
// folder's descriptor, opened once at start, so that the path given at start
// can be replaced afterwards (by a link to the drop folder, say) without
// taking the files anywhere else; and never into the drop folder's own tree.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/platform.h"
#include "unix/internal.h"

namespace {

// More folders above the failed folder than this are not walked: the answer
// is then that it cannot be told.
constexpr int MostLevels = 4096;

bool SameFolder(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The folder that holds the file at `path` (the part before its last slash).
bool StatHome(const char* path, struct stat& home)
{
    std::array<char, PATH_MAX> folder{};
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        return stat(".", &home) == 0;
    }
    const auto length = static_cast<std::size_t>(slash - path);
    if (length >= folder.size()) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(folder.data(), path, length);
    return stat(length == 0 ? "/" : folder.data(), &home) == 0;
}

// Whether the open folder `folderFd` is `home` or lies below it: a walk up
// through each "..", by device and inode, to the root. Names are not
// compared, so no link or bind of a path can hide the answer. False, with
// errno, when the walk cannot be made.
bool LiesInTree(int folderFd, const struct stat& home, bool& inTree)
{
    struct stat here {};
    int at = fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    if (at < 0) {
        return false;
    }
    if (fstat(at, &here) != 0) {
        close(at);
        return false;
    }
    for (int level = 0; level < MostLevels; ++level) {
        if (SameFolder(here, home)) {
            close(at);
            inTree = true;
            return true;
        }
        const int up = openat(at, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        close(at);
        struct stat above {};
        if (up < 0) {
            return false;
        }
        if (fstat(up, &above) != 0) {
            close(up);
            return false;
        }
        if (SameFolder(above, here)) {  // the root: its ".." is itself
            close(up);
            inTree = false;
            return true;
        }
        at = up;
        here = above;
    }
    close(at);
    errno = ELOOP;
    return false;
}

}  // namespace

BOOL MoveIntoFolder(LPCSTR existing, HANDLE folder, LPCSTR name, LPCSTR)
{
    const int folderFd = static_cast<FileHandle*>(folder)->fd;
    struct stat home {};
    bool inTree = false;
    if (!StatHome(existing, home) || !LiesInTree(folderFd, home, inTree)) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    if (inTree) {
        SetLastErrorCode(IntoOwnTreeError);
        return FALSE;
    }
    return RenameNoReplace(AT_FDCWD, existing, folderFd, name);
}
