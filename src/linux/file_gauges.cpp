#include "linux/file_gauges.h"

#include <dirent.h>

#include <cstring>
#include <string_view>

#include "job/file_identity.h"
#include "linux/journal.h"

namespace {

// Names a job never runs on, or that are not files of the queue at all.
bool PassedOver(std::string_view name)
{
    return name.empty() || name[0] == '.' || name == "close!";
}

}  // namespace

FileGauges ReadFileGauges(const std::string& folder, Journal* journal, unsigned long long running,
                          double now)
{
    FileGauges gauges;
    gauges.running = running;
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) {
        return gauges;
    }
    unsigned long long files = 0;
    std::string path = folder + "/";
    const std::size_t nameAt = path.size();
    while (const dirent* entry = readdir(listing)) {
        if (PassedOver(entry->d_name) || (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN)) {
            continue;
        }
        path.resize(nameAt);
        path += entry->d_name;
        // The state the core knows a file by, read as the core reads it.
        const FileIdentity identity = ReadFileAt(path.c_str());
        if (!identity.known) {
            continue;  // a folder, or gone meanwhile
        }
        ++files;
        RecalledFailure failure{};
        if (journal == nullptr || !FindLastFailure(journal, identity, now, failure)) {
            continue;
        }
        if (failure.givenUp != 0) {
            ++gauges.failed;
        } else if (failure.sinceMs < failure.backOffMs) {
            ++gauges.backingOff;
        }
    }
    closedir(listing);
    const unsigned long long known = gauges.running + gauges.failed + gauges.backingOff;
    gauges.waiting = files > known ? files - known : 0;
    return gauges;
}
