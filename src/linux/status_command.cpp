#include "linux/status_command.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "linux/journal.h"
#include "linux/journal_place.h"
#include "linux/queue_state.h"
#include "linux/status_text.h"
#include "unix/full_path.h"
#include "unix/notice_text.h"

namespace {

constexpr char StatusUsage[] = "skorvel status [--json | --failed] [--journal=PATH] Dirname";

enum class StatusForm { Text, Json, Failed };

struct StatusAsked {
    StatusForm form = StatusForm::Text;
    std::string journal;  // empty: the default place
    std::string folder;   // as given
};

StatusOutcome Refused(const std::string& line)
{
    return {StatusRefusedExitCode, {}, line + "\n"};
}

// Reads the options and the one folder; the refusal's line where they do
// not make a status request.
bool ReadStatusArguments(int count, const char* const* arguments, StatusAsked& asked,
                         std::string& refusal)
{
    bool formGiven = false;
    for (int i = 0; i < count; ++i) {
        const std::string_view argument = arguments[i];
        if (argument == "--json" || argument == "--failed") {
            if (formGiven) {
                refusal = "skorvel status: --json and --failed are two forms: give one";
                return false;
            }
            formGiven = true;
            asked.form = argument == "--json" ? StatusForm::Json : StatusForm::Failed;
        } else if (argument.starts_with("--journal=") && argument.size() > 10) {
            asked.journal = argument.substr(10);
        } else if (argument.starts_with('-') || !asked.folder.empty()) {
            refusal = "skorvel status: unexpected '" + EscapeNoticeCaption(argument) +
                      "': " + StatusUsage;
            return false;
        } else {
            asked.folder = argument;
        }
    }
    if (asked.folder.empty()) {
        refusal = std::string("skorvel status: which drop folder? ") + StatusUsage;
        return false;
    }
    return true;
}

// The drop folder as the tool names it: absolute, tidied, no link read.
std::string AbsoluteFolder(const std::string& given)
{
    std::array<char, PATH_MAX> here{};
    if (given[0] != '/' && getcwd(here.data(), here.size()) == nullptr) {
        return given;
    }
    return FullPath(here.data(), given);
}

// The journal's path, as the tool finds it for `folder`; the refusal's line
// where there is none to read.
bool StatusJournalPath(const StatusAsked& asked, const std::string& folder, std::string& path,
                       std::string& refusal)
{
    if (asked.journal == "none") {
        refusal =
            "skorvel status: --journal=none keeps no journal to read: give the journal's "
            "file, --journal=PATH";
        return false;
    }
    if (!asked.journal.empty()) {
        path = asked.journal;
        return true;
    }
    // Never made here: a folder that is missing holds no journal either.
    const std::string state = DefaultJournalFolder(
        std::getenv("STATE_DIRECTORY"), std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
    if (state.empty()) {
        refusal =
            "skorvel status: no folder for the journal (none of STATE_DIRECTORY, "
            "XDG_STATE_HOME and HOME is set): give --journal=PATH";
        return false;
    }
    path = state + "/" + JournalFileName(folder);
    return true;
}

// Opens the journal at `path` to read it alone, never making it nor
// bringing it up to date; null, with the refusal's line, where it cannot be
// read as this version's journal.
sqlite3* OpenToRead(const std::string& path, const std::string& folder, std::string& refusal)
{
    const std::string named = "skorvel status: the journal " + EscapeNoticeCaption(path);
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        const int error = errno;
        refusal =
            named + (error == ENOENT
                         ? " is missing: no skorvel has run on " + EscapeNoticeCaption(folder) +
                               " with a journal yet, or give --journal=PATH"
                         : std::string(" cannot be read: ") + std::strerror(error));
        return nullptr;
    }
    sqlite3* journal = nullptr;
    if (sqlite3_open_v2(path.c_str(), &journal, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        refusal = named + " cannot be opened: " +
                  (journal != nullptr ? sqlite3_errmsg(journal) : "out of memory");
        sqlite3_close(journal);
        return nullptr;
    }
    // A reader waits a moment for the tool's checkpoint rather than failing.
    sqlite3_busy_timeout(journal, 2000);
    // Pages read through a map of the file, not a read call each: a month
    // of rows scattered over the file costs page faults on cached pages.
    sqlite3_exec(journal, "PRAGMA mmap_size = 1073741824", nullptr, nullptr, nullptr);
    const int version = JournalSchemaVersion(journal);
    if (version <= 0) {
        refusal = named + " is not a journal" +
                  (version < 0 ? std::string(" (") + sqlite3_errmsg(journal) + ")" : "");
    } else if (version > JournalVersion) {
        refusal = named + " was made by a newer skorvel (schema " + std::to_string(version) +
                  "): run that version's status";
    } else if (version < JournalVersion) {
        refusal = named + " was made by an older skorvel (schema " + std::to_string(version) +
                  "): start this version's tool on it once to bring it up to date";
    }
    if (!refusal.empty()) {
        sqlite3_close(journal);
        return nullptr;
    }
    return journal;
}

}  // namespace

StatusOutcome RunStatusCommand(int count, const char* const* arguments, double now)
{
    StatusAsked asked;
    std::string refusal;
    std::string path;
    if (!ReadStatusArguments(count, arguments, asked, refusal)) {
        return Refused(refusal);
    }
    const std::string folder = AbsoluteFolder(asked.folder);
    if (!StatusJournalPath(asked, folder, path, refusal)) {
        return Refused(refusal);
    }
    sqlite3* journal = OpenToRead(path, folder, refusal);
    if (journal == nullptr) {
        return Refused(refusal);
    }
    QueueState state;
    std::string error;
    const bool read = ReadQueueState(journal, folder, now, state, error);
    sqlite3_close(journal);
    if (!read) {
        return {StatusFailedExitCode,
                {},
                "skorvel status: " + EscapeNoticeCaption(folder) + ": " + error + "\n"};
    }
    switch (asked.form) {
        case StatusForm::Json: return {0, FormatStatusJson(state, folder), {}};
        case StatusForm::Failed: return {0, FormatFailedList(state), {}};
        case StatusForm::Text: break;
    }
    return {0, FormatStatusText(state, folder), {}};
}
