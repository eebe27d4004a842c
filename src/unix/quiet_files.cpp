#include "unix/quiet_files.h"

namespace {

// Files watched for quiet at once; beyond that all is forgotten (such files
// just wait their quiet period again).
constexpr std::size_t MostQuietWatches = 4096;

bool SameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

bool QuietFiles::UnchangedFor(const struct stat& file, Clock::duration period)
{
    const Clock::time_point now = Clock::now();
    if (lastSeen_.size() >= MostQuietWatches) {
        lastSeen_.clear();
    }
    auto [seen, isNew] = lastSeen_.try_emplace(
        FileId{file.st_dev, file.st_ino}, Quiet{file.st_size, file.st_mtim, file.st_ctim, now});
    Quiet& quiet = seen->second;
    if (isNew || quiet.size != file.st_size || !SameTime(quiet.modified, file.st_mtim) ||
        !SameTime(quiet.changed, file.st_ctim)) {
        quiet = Quiet{file.st_size, file.st_mtim, file.st_ctim, now};
        return false;
    }
    return now - quiet.since >= period;
}
