// `skorvel status` on a large journal: the whole command (its process start
// included) timed on a journal of a month of jobs, 1,000,000 rows by default,
// beside a drop folder whose files are in every state the status tells
// apart. The journal is made by the tool's own code (schema and indexes),
// then filled in one transaction; the files' rows go through the journal's
// calls, with the state the tool reads through its handles.
//
// Printed: the first run (its pages maybe not yet cached), then the median
// and the slowest of the runs after it, for the text and the JSON form.
//
// Usage: skorvel_status_bench [ROWS]   (1,000,000 without it)

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "bench_support.h"
#include "job/file_identity.h"
#include "linux/journal.h"

using namespace bench;

namespace {

constexpr int Runs = 21;
constexpr int FilesInFolder = 1000;
constexpr double Month = 30 * 86400.0;

// Fills the journal with `rows` jobs on files long gone, ended over the last
// month: mostly successes, some failures kept and backing off, some moved
// into the failed folder (a few of those still there), some changed while
// they ran.
bool FillHistory(const fs::path& journal, const fs::path& drop, const fs::path& failed, long rows,
                 double now)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(journal.c_str(), &db) != SQLITE_OK) {
        return false;
    }
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO jobs (file, device, inode, size, modified, changed, started, "
                       "ended, duration, pid, attempt, end, exit_code, outcome, moved_to, "
                       "retry_at, given_up, succeeded) VALUES (?, 2049, ?, ?, ?, ?, ?, ?, 0.5, ?, "
                       "1, 'exited', ?, ?, ?, ?, ?, ?)",
                       -1, &insert, nullptr);
    std::srand(7);
    for (long i = 0; i < rows; ++i) {
        const std::string file = (drop / ("old-" + std::to_string(i) + ".pdf")).string();
        const double ended =
            now - Month * (static_cast<double>(rows - i) / static_cast<double>(rows));
        const int kind = std::rand() % 1000;
        const bool succeeded = kind >= 40;
        const char* outcome = kind < 30   ? "kept"
                              : kind < 37 ? "moved"
                              : kind < 40 ? "kept"
                              : kind < 43 ? "runs-again"
                                          : "deleted";
        sqlite3_bind_text(insert, 1, file.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 2, 1000000 + i);
        sqlite3_bind_int64(insert, 3, std::rand() % 100000);
        sqlite3_bind_int64(insert, 4, static_cast<sqlite3_int64>(ended - 60) * 1000000000LL);
        sqlite3_bind_int64(insert, 5, static_cast<sqlite3_int64>(ended - 60) * 1000000000LL);
        sqlite3_bind_double(insert, 6, ended - 0.5);
        sqlite3_bind_double(insert, 7, ended);
        sqlite3_bind_int64(insert, 8, 10000 + i % 30000);
        sqlite3_bind_int(insert, 9, succeeded ? 0 : 3);
        sqlite3_bind_text(insert, 10, outcome, -1, SQLITE_STATIC);
        const std::string movedTo = (failed / ("old-" + std::to_string(i) + ".pdf")).string();
        if (std::string_view(outcome) == "moved") {
            sqlite3_bind_text(insert, 11, movedTo.c_str(), -1, SQLITE_TRANSIENT);
            if (i % 100 == 0) {
                WriteAndClose(movedTo, 10);  // not yet dealt with
            }
        } else {
            sqlite3_bind_null(insert, 11);
        }
        if (!succeeded && std::string_view(outcome) == "kept") {
            sqlite3_bind_double(insert, 12, ended + 600);
        } else {
            sqlite3_bind_null(insert, 12);
        }
        sqlite3_bind_int(insert, 13, std::string_view(outcome) == "moved" ? 1 : 0);
        sqlite3_bind_int(insert, 14, succeeded ? 1 : 0);
        if (sqlite3_step(insert) != SQLITE_DONE) {
            std::fprintf(stderr, "insert: %s\n", sqlite3_errmsg(db));
            return false;
        }
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    const bool committed = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return committed;
}

// The drop folder's files, through the journal's calls: a quarter never
// run, a quarter backing off, a quarter given up, a quarter run and changed
// since; each with a few earlier rows of its own.
bool AddFolderFiles(const fs::path& journal, const fs::path& drop, double now)
{
    std::string refusal;
    Journal* open = OpenJournal(journal.string(), false, refusal);
    if (open == nullptr) {
        std::fprintf(stderr, "%s\n", refusal.c_str());
        return false;
    }
    bool recorded = true;
    for (int i = 0; i < FilesInFolder && recorded; ++i) {
        const std::string file = (drop / ("file-" + std::to_string(i) + ".pdf")).string();
        WriteAndClose(file, 100);
        if (i % 4 == 0) {
            continue;
        }
        for (int attempt = 0; attempt < 3 && recorded; ++attempt) {
            JobReport report{file.c_str(), JobEnd::Exited, 3, FileFate::Kept, false};
            report.retryInMs = 600000;
            report.givenUp = i % 4 == 2 && attempt == 2;
            const double started = now - 100 + attempt * 10;
            const JournalRow row =
                RecordJobStart(open, file.c_str(), ReadFileAt(file.c_str()), started, started);
            recorded = row.id != 0 && RecordJobEnd(open, row, report, started, 1.0, {});
        }
        if (i % 4 == 3) {
            WriteAndClose(file, 200);
        }
    }
    CloseJournal(open);
    return recorded;
}

// Milliseconds that one `skorvel status` with `options` takes, to its end.
double TimeStatus(const std::vector<std::string>& options, const fs::path& drop)
{
    std::vector<std::string> words{SKORVEL_BINARY, "status"};
    words.insert(words.end(), options.begin(), options.end());
    words.push_back(drop.string());
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = Spawn(words);
    int status = 0;
    waitpid(pid, &status, 0);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "skorvel status ended with %d\n", status);
        std::exit(1);
    }
    return took.count();
}

}  // namespace

int main(int argc, char** argv)
{
    const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
    TempFolder root("skorvel-status-bench");
    const fs::path drop = root.path / "drop";
    const fs::path failed = root.path / "failed";
    const fs::path journal = root.path / "bench.journal";
    fs::create_directory(drop);
    fs::create_directory(failed);
    const double now = static_cast<double>(std::time(nullptr));
    std::printf("making a journal of %ld rows and %d files...\n", rows, FilesInFolder);
    // Made first by the tool's code: the schema and its indexes are the tool's.
    if (!AddFolderFiles(journal, drop, now) || !FillHistory(journal, drop, failed, rows, now)) {
        return 1;
    }
    std::printf("journal: %.0f MB\n", static_cast<double>(fs::file_size(journal)) / 1e6);
    for (const auto& [form, options] : {std::pair{"text", std::vector<std::string>{}},
                                        std::pair{"json", std::vector<std::string>{"--json"}}}) {
        std::vector<std::string> withJournal = options;
        withJournal.push_back("--journal=" + journal.string());
        const double first = TimeStatus(withJournal, drop);
        std::vector<double> times;
        for (int run = 0; run < Runs; ++run) {
            times.push_back(TimeStatus(withJournal, drop));
        }
        std::printf("status (%s): first %.1f ms, median %.1f ms, slowest %.1f ms of %d\n", form,
                    first, Median(times), *std::max_element(times.begin(), times.end()), Runs);
    }
    return 0;
}
