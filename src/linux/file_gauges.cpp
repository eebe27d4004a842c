#include "linux/file_gauges.h"

#include <dirent.h>

#include "linux/journal.h"
#include "linux/queue_state.h"

namespace {

// The regular files directly in `folder`, as the queue counts them: not the
// stop marker, not dot files.
unsigned long long CountFiles(const std::string& folder)
{
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) {
        return 0;
    }
    unsigned long long files = 0;
    while (const dirent* entry = readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (!name.empty() && name[0] != '.' && name != "close!" &&
            (entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN)) {
            ++files;
        }
    }
    closedir(listing);
    return files;
}

}  // namespace

FileGauges ReadFileGauges(const std::string& folder, Journal* journal, unsigned long long running,
                          double now)
{
    FileGauges gauges;
    QueueState state;
    std::string error;
    // The queue's state is read in a transaction of its own: the writes
    // that wait for a commit go first.
    if (journal != nullptr && CommitDeferredWrites(journal, true) &&
        ReadQueueState(JournalDatabase(journal), folder, now, state, error)) {
        gauges.running = state.running.size();
        gauges.waiting = state.waiting;
        gauges.backingOff = state.backingOff.size();
        gauges.failed = state.failed.size();
        return gauges;
    }
    gauges.running = running;
    const unsigned long long files = CountFiles(folder);
    gauges.waiting = files > running ? files - running : 0;
    return gauges;
}
