/*
 * Checks the folder given with --failed-dir before the watch starts. It resolves the folder's path
 * into `absolute`, and requires a folder on the drop folder's file system that lies outside the
 * drop folder's tree. Otherwise it sets `refusal` to one line naming the option and the reason.
 */
#include "unix/failed_dir.h"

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
    // Every resolved path lies below the root.
    if (outer == "/") {
        return true;
    }
    // The separator check keeps /data/in2 from counting as inside /data/in.
    return inner == outer || (inner.starts_with(outer) && inner[outer.size()] == '/');
}

}  // namespace

bool CheckFailedDir(const std::string& folder, const char* dropFolder, std::string& absolute,
                    std::string& refusal)
{
    const std::string shown = "skorvel: --failed-dir=" + EscapeNoticeCaption(folder) + ": ";
    absolute = Resolved(folder.c_str());
    struct stat failed {};
    // When realpath fails, the empty result leaves its errno for strerror.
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
        // A drop folder that cannot be resolved here is not refused: neither the file system nor
        // the tree can be compared, so the folder is accepted.
        return true;
    }
    // A rename cannot cross file systems, so a different device is refused.
    if (failed.st_dev != dropped.st_dev) {
        refusal = shown + "not on the file system of the drop folder " + EscapeNoticeCaption(drop) +
                  " (failed files are moved by a rename)";
        return false;
    }
    if (IsInTree(absolute, drop)) {
        refusal = shown + "inside the drop folder " + EscapeNoticeCaption(drop) +
                  "'s tree, where a file moved in would be seen as new";
        return false;
    }
    return true;
}
