// The files that the hold test watches for quiet: how each was last seen
// (its size and times) and since when, so that a file whose writers nothing
// can look at is taken as free once it has stood still long enough.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <unordered_map>

class QuietFiles {
   public:
    using Clock = std::chrono::steady_clock;

    // True once the file's size and times have stayed as they are for
    // `period`, as this tool saw them (its own clock: the file system's may
    // be another host's). The first look at a file starts its period.
    bool UnchangedFor(const struct stat& file, Clock::duration period);

   private:
    // A file as last seen: its size and times, and since when they were so.
    struct Quiet {
        off_t size;
        timespec modified;
        timespec changed;  // ctime: moves with every write and cannot be set back
        Clock::time_point since;
    };
    struct FileId {
        dev_t device;
        ino_t inode;
        bool operator==(const FileId&) const = default;
    };
    struct FileIdHash {
        std::size_t operator()(const FileId& id) const
        {
            return std::hash<ino_t>()(id.inode) ^ (std::hash<dev_t>()(id.device) << 1);
        }
    };

    // File identity (device, inode) -> how it was last seen. Kept across
    // calls so that a file that failed its job and stays is not waited on
    // again in every pass.
    std::unordered_map<FileId, Quiet, FileIdHash> lastSeen_;
};
