// A warning at start when standard error is a file inside the watched tree.
//
// inotify reports a write to a file to the watch on the folder that holds it.
// When the tool's own standard error is a file in a watched folder, every
// notice is a change that starts a pass, and a file that keeps failing is run
// again with each notice about it, for ever. Where notices go is the user's
// choice, so the tool goes on, but it says so once, before it watches
// anything (so that the warning itself starts no pass).
//
// Whether the file is inside the tree is decided by identity, not by the text
// of paths: each folder above the file, from the one that holds it up to "/",
// is compared (device and inode) with the drop folder. That is what decides
// whether inotify sees the writes, however either path is spelled: relative,
// through symbolic links, or through a bind mount that shows the tree at a
// second place. The file's path is the kernel's (/proc/self/fd/2), which has
// no symbolic link in it, so a link inside the tree that leads elsewhere (the
// watch does not follow it either) does not count.

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <string>

#include "unix/internal.h"

namespace {

bool IsSameFile(const struct stat& one, const struct stat& other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// The path of the regular file that standard error writes to; empty when it
// is a terminal, a pipe or anything else.
std::string StandardErrorFile()
{
    struct stat status {};
    if (fstat(STDERR_FILENO, &status) != 0 || !S_ISREG(status.st_mode)) {
        return {};
    }
    std::array<char, PATH_MAX> path{};
    const ssize_t length = readlink("/proc/self/fd/2", path.data(), path.size() - 1);
    if (length <= 0 || path[0] != '/') {
        return {};
    }
    return std::string(path.data(), static_cast<std::size_t>(length));
}

bool IsBelowFolder(std::string path, const struct stat& folder)
{
    for (std::size_t slash = path.rfind('/'); slash != std::string::npos; slash = path.rfind('/')) {
        path.resize(slash == 0 ? 1 : slash);
        struct stat status {};
        if (stat(path.c_str(), &status) == 0 && IsSameFile(status, folder)) {
            return true;
        }
        if (slash == 0) {
            break;
        }
    }
    return false;
}

}  // namespace

std::string NoticesFileInTree(const char* folder)
{
    struct stat root {};
    if (stat(folder, &root) != 0 || !S_ISDIR(root.st_mode)) {
        return {};
    }
    std::string file = StandardErrorFile();
    if (file.empty() || !IsBelowFolder(file, root)) {
        return {};
    }
    return file;
}

void WarnWhenNoticesLandInTree(const char* folder)
{
    const std::string file = NoticesFileInTree(folder);
    if (file.empty()) {
        return;
    }
    const std::string text = "Notices are written to " + file + ", inside the watched folder " +
                             folder +
                             ": each one starts a pass, so a file that keeps failing is run "
                             "again with every notice about it.\nWrite notices outside the drop "
                             "folder.";
    MessageBoxA(nullptr, text.c_str(), "Warning:", MB_OK);
}
