#include "linux/queue_state.h"

#include <dirent.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "unix/folder_lock.h"
#include "unix/stat_identity.h"
#include "watch/pass_steps.h"

namespace {

constexpr double Hour = 3600;
constexpr double Day = 86400;

// Each statement is served by an index: outcome, file (whose entries are in
// id order within a file, so the latest row is the first read), the moved
// files' paths (in a journal that has that index; outcome in an older one),
// ended.
enum Statement : std::size_t {
    Running,
    LatestOfFile,
    MovedPaths,
    MovedRow,
    Succeeded,
    StatementCount
};

constexpr std::array<const char*, StatementCount> StatementTexts{
    "SELECT file, pid, started FROM jobs WHERE outcome = 'running' ORDER BY id",
    "SELECT device, inode, size, modified, changed, outcome, succeeded, given_up, retry_at, "
    "attempt, end, exit_code, error, output_tail, ended FROM jobs WHERE file = ? "
    "ORDER BY id DESC LIMIT 1",
    // Read from the index alone: a month of moved files, most of them long
    // taken out of the failed folder, costs no read of their rows.
    "SELECT id, moved_to FROM jobs INDEXED BY jobs_by_moved_to WHERE moved_to IS NOT NULL",
    "SELECT file, end, exit_code, error, attempt, moved_to, output_tail, ended FROM jobs "
    "WHERE id = ?",
    "SELECT count(*), coalesce(sum(ended >= ?1), 0) FROM jobs WHERE ended >= ?2 AND "
    "succeeded = 1",
};

// The moved files' paths in a journal made before jobs_by_moved_to: each
// moved row is read.
constexpr char MovedPathsByOutcome[] =
    "SELECT id, moved_to FROM jobs WHERE outcome = 'moved' AND moved_to IS NOT NULL";

class Statements {
   public:
    explicit Statements(sqlite3* journal) : journal_(journal) {}
    ~Statements()
    {
        for (sqlite3_stmt* statement : statements_) {
            sqlite3_finalize(statement);
        }
    }
    Statements(const Statements&) = delete;
    Statements& operator=(const Statements&) = delete;

    bool Prepare()
    {
        for (std::size_t i = 0; i < StatementCount; ++i) {
            if (sqlite3_prepare_v2(journal_, StatementTexts[i], -1, &statements_[i], nullptr) ==
                SQLITE_OK) {
                continue;
            }
            if (i != MovedPaths || sqlite3_prepare_v2(journal_, MovedPathsByOutcome, -1,
                                                      &statements_[i], nullptr) != SQLITE_OK) {
                return false;
            }
        }
        return true;
    }
    sqlite3_stmt* operator[](Statement which) const
    {
        return statements_[which];
    }

   private:
    sqlite3* journal_;
    std::array<sqlite3_stmt*, StatementCount> statements_{};
};

std::string Text(sqlite3_stmt* statement, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text != nullptr ? text : "";
}

std::optional<long long> Number(sqlite3_stmt* statement, int column)
{
    if (sqlite3_column_type(statement, column) == SQLITE_NULL) {
        return std::nullopt;
    }
    return sqlite3_column_int64(statement, column);
}

std::optional<std::string> OptionalText(sqlite3_stmt* statement, int column)
{
    if (sqlite3_column_type(statement, column) == SQLITE_NULL) {
        return std::nullopt;
    }
    return Text(statement, column);
}

bool IsAlive(long long pid)
{
    return pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// The jobs the journal has running. Without a watching tool a row that says
// so is left from one that ended unseen: its job counts only while its
// process lives (a job may outlive its tool).
bool ReadRunning(sqlite3_stmt* statement, bool watched, QueueState& state)
{
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        RunningEntry job{Text(statement, 0), sqlite3_column_int64(statement, 1),
                         sqlite3_column_double(statement, 2)};
        if (watched || IsAlive(job.pid)) {
            state.running.push_back(std::move(job));
        }
    }
    return step == SQLITE_DONE;
}

// Whether the row's recorded state (columns 0 to 4) is the file's as
// `status` gives it now: the same file, unchanged.
bool SameState(sqlite3_stmt* row, const struct stat& status)
{
    if (sqlite3_column_type(row, 0) == SQLITE_NULL) {
        return false;  // the row knows no state: it matches nothing
    }
    const FileIdentity now = IdentityOfStatus(status);
    return sqlite3_column_int64(row, 0) == now.volume &&
           sqlite3_column_int64(row, 1) == static_cast<sqlite3_int64>(now.index) &&
           sqlite3_column_int64(row, 2) == static_cast<sqlite3_int64>(now.size) &&
           sqlite3_column_int64(row, 3) == static_cast<sqlite3_int64>(now.lastWrite) &&
           sqlite3_column_int64(row, 4) == static_cast<sqlite3_int64>(now.changeTime);
}

enum class FileQueue { Waiting, BackingOff, Failed, Removing };

// Where the file at `fullPath` stands, by its latest row (`row`, stepped):
// adds it to the backing off or failed ones where it is one of them.
FileQueue PlaceByLatestRow(sqlite3_stmt* row, const std::string& fullPath,
                           const struct stat& status, double now, QueueState& state)
{
    if (!SameState(row, status)) {
        return FileQueue::Waiting;  // never run, or changed since: it runs
    }
    const std::string outcome = Text(row, 5);
    const bool succeeded = sqlite3_column_int(row, 6) != 0;
    if (succeeded && (outcome == "succeeded" || outcome == "kept")) {
        return FileQueue::Removing;
    }
    if (sqlite3_column_int(row, 7) != 0) {
        state.failed.push_back(FailedEntry{fullPath,
                                           Text(row, 10),
                                           Number(row, 11),
                                           Number(row, 12),
                                           sqlite3_column_int64(row, 9),
                                           {},
                                           OptionalText(row, 13),
                                           sqlite3_column_double(row, 14)});
        return FileQueue::Failed;
    }
    const bool retries = sqlite3_column_type(row, 8) != SQLITE_NULL;
    if (!succeeded && retries && sqlite3_column_double(row, 8) > now) {
        state.backingOff.push_back(
            BackingOffEntry{fullPath, sqlite3_column_double(row, 8), sqlite3_column_int64(row, 9)});
        return FileQueue::BackingOff;
    }
    return FileQueue::Waiting;
}

std::string FullPathOf(const std::string& folder, const char* name)
{
    std::string path = folder;
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    return path + name;
}

// Goes through the regular files directly in the folder, but those the
// tool never runs, and places each; the waiting ones' names go to `waiting`.
bool ReadFolder(sqlite3_stmt* latest, const std::string& folder, double now, QueueState& state,
                std::vector<std::string>& waiting, std::string& error)
{
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) {
        error = "the drop folder cannot be listed: " + std::string(std::strerror(errno));
        return false;
    }
    std::unordered_set<std::string> running;
    for (const RunningEntry& job : state.running) {
        running.insert(job.file);
    }
    bool read = true;
    while (const dirent* entry = readdir(listing)) {
        struct stat status {};
        // Followed, as the tool follows a link to a file.
        if (entry->d_name[0] == '.' || IsStopMarker(entry->d_name) ||
            fstatat(dirfd(listing), entry->d_name, &status, 0) != 0 || !S_ISREG(status.st_mode)) {
            continue;
        }
        const std::string fullPath = FullPathOf(folder, entry->d_name);
        if (running.contains(fullPath)) {
            continue;
        }
        sqlite3_bind_text(latest, 1, fullPath.c_str(), -1, SQLITE_STATIC);
        const int step = sqlite3_step(latest);
        if (step != SQLITE_ROW && step != SQLITE_DONE) {
            read = false;
        }
        const FileQueue place = step == SQLITE_ROW
                                    ? PlaceByLatestRow(latest, fullPath, status, now, state)
                                    : FileQueue::Waiting;
        sqlite3_reset(latest);
        if (!read) {
            break;
        }
        if (place == FileQueue::Waiting) {
            waiting.emplace_back(entry->d_name);
        }
    }
    closedir(listing);
    return read;
}

// The names in the folder at `folder`, read once per folder: a month of
// failures moved into one failed folder costs one listing, not a look at
// each file's path.
class FolderNames {
   public:
    bool Holds(const std::string& path)
    {
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos) {
            return false;
        }
        const std::string folder = path.substr(0, slash == 0 ? 1 : slash);
        auto listed = folders_.find(folder);
        if (listed == folders_.end()) {
            listed = folders_.emplace(folder, List(folder)).first;
        }
        return listed->second.contains(path.substr(slash + 1));
    }

   private:
    static std::unordered_set<std::string> List(const std::string& folder)
    {
        std::unordered_set<std::string> names;
        if (DIR* listing = opendir(folder.c_str())) {
            while (const dirent* entry = readdir(listing)) {
                names.emplace(entry->d_name);
            }
            closedir(listing);
        }
        return names;
    }

    std::unordered_map<std::string, std::unordered_set<std::string>> folders_;
};

// The files moved into the failed folder that are still there.
bool ReadMoved(sqlite3_stmt* paths, sqlite3_stmt* row, QueueState& state)
{
    FolderNames names;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(paths)) == SQLITE_ROW) {
        // Dealt with when taken out of the failed folder.
        if (!names.Holds(Text(paths, 1))) {
            continue;
        }
        sqlite3_bind_int64(row, 1, sqlite3_column_int64(paths, 0));
        if (sqlite3_step(row) == SQLITE_ROW) {
            state.failed.push_back(FailedEntry{Text(row, 0), Text(row, 1), Number(row, 2),
                                               Number(row, 3), sqlite3_column_int64(row, 4),
                                               Text(row, 5), OptionalText(row, 6),
                                               sqlite3_column_double(row, 7)});
        }
        sqlite3_reset(row);
    }
    return step == SQLITE_DONE;
}

bool ReadSucceeded(sqlite3_stmt* statement, double now, QueueState& state)
{
    sqlite3_bind_double(statement, 1, now - Hour);
    sqlite3_bind_double(statement, 2, now - Day);
    if (sqlite3_step(statement) != SQLITE_ROW) {
        return false;
    }
    state.succeededLastDay = sqlite3_column_int64(statement, 0);
    state.succeededLastHour = sqlite3_column_int64(statement, 1);
    return true;
}

bool ReadAll(sqlite3* journal, const std::string& folder, double now, QueueState& state,
             std::string& error)
{
    Statements statements(journal);
    if (!statements.Prepare()) {
        error = sqlite3_errmsg(journal);
        return false;
    }
    std::vector<std::string> waiting;
    const bool read = ReadRunning(statements[Running], state.watching != 0, state) &&
                      ReadFolder(statements[LatestOfFile], folder, now, state, waiting, error) &&
                      ReadMoved(statements[MovedPaths], statements[MovedRow], state) &&
                      ReadSucceeded(statements[Succeeded], now, state);
    if (!read) {
        if (error.empty()) {
            error = sqlite3_errmsg(journal);
        }
        return false;
    }
    state.waiting = waiting.size();
    const std::size_t kept = std::min(waiting.size(), FirstWaitingKept);
    std::partial_sort(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(kept),
                      waiting.end());
    state.firstWaiting.assign(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(kept));
    std::sort(
        state.backingOff.begin(), state.backingOff.end(),
        [](const BackingOffEntry& a, const BackingOffEntry& b) { return a.retryAt < b.retryAt; });
    std::sort(state.failed.begin(), state.failed.end(),
              [](const FailedEntry& a, const FailedEntry& b) { return a.ended > b.ended; });
    return true;
}

}  // namespace

bool ReadQueueState(sqlite3* journal, const std::string& folder, double now, QueueState& state,
                    std::string& error)
{
    state = QueueState{};
    state.watching = FolderWatcher(folder.c_str());
    // One read transaction: every statement sees the journal as it was at
    // its start, however the tool writes meanwhile.
    if (sqlite3_exec(journal, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
        error = sqlite3_errmsg(journal);
        return false;
    }
    const bool read = ReadAll(journal, folder, now, state, error);
    sqlite3_exec(journal, "COMMIT", nullptr, nullptr, nullptr);
    return read;
}
