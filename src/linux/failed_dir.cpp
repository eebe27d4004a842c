#include "linux/failed_dir.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "unix/notice_text.h"

namespace {

// The path with its links and dots resolved; empty, with errno, if none.
std::string Resolved(const char* path)
{
    const std::unique_ptr<char, decltype(&std::free)> real(realpath(path, nullptr), &std::free);
    return real != nullptr ? std::string(real.get()) : std::string();
}

// True when `inner` is `outer` or lies below it (both resolved).
bool IsInTree(const std::string& inner, const std::string& outer)
{
    if (outer == "/") {
        return true;
    }
    return inner == outer || (inner.starts_with(outer) && inner[outer.size()] == '/');
}

// Whether `a` and `b`, both there, lie on one mount: a rename crosses no
// mount, not even between two bind mounts of one file system, which share
// their device number. The mount ids tell them apart where the kernel
// reports them (statx's STATX_MNT_ID, Linux 5.8); elsewhere only the device
// numbers can be compared.
bool OnOneMount(const std::string& a, const std::string& b)
{
    struct statx first {};
    struct statx second {};
    if (statx(AT_FDCWD, a.c_str(), 0, STATX_MNT_ID, &first) != 0 ||
        statx(AT_FDCWD, b.c_str(), 0, STATX_MNT_ID, &second) != 0 ||
        (first.stx_mask & second.stx_mask & STATX_MNT_ID) == 0) {
        return true;  // the device numbers, compared before, are all there is
    }
    return first.stx_mnt_id == second.stx_mnt_id;
}

}  // namespace

bool CheckFailedDir(const std::string& folder, const char* dropFolder, std::string& absolute,
                    std::string& refusal)
{
    const std::string shown = "skorvel: --failed-dir=" + EscapeNoticeCaption(folder) + ": ";
    absolute = Resolved(folder.c_str());
    struct stat failed {};
    if (absolute.empty() || stat(absolute.c_str(), &failed) != 0) {
        refusal = shown + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(failed.st_mode)) {
        refusal = shown + "not a folder";
        return false;
    }
    const std::string drop = Resolved(dropFolder);
    struct stat dropped {};
    if (drop.empty() || stat(drop.c_str(), &dropped) != 0) {
        return true;
    }
    if (failed.st_dev != dropped.st_dev) {
        refusal = shown + "not on the file system of the drop folder " + EscapeNoticeCaption(drop) +
                  " (failed files are moved by a rename)";
        return false;
    }
    if (!OnOneMount(absolute, drop)) {
        refusal = shown + "on another mount (a bind mount, say) than the drop folder " +
                  EscapeNoticeCaption(drop) +
                  ", though of its file system: failed files are moved by a rename, which "
                  "cannot cross mounts; give a folder on the drop folder's own mount";
        return false;
    }
    if (IsInTree(absolute, drop)) {
        refusal = shown + "inside the drop folder " + EscapeNoticeCaption(drop) +
                  "'s tree, where a file moved in would be seen as new";
        return false;
    }
    return true;
}
