// Every platform call of a road scenario made to fail, one at a time: once,
// and from then on, with each last error that Windows really gives for that
// operation, in both ways of settling. After each run the invariants that no
// failure may break:
//
// - no file is deleted unless a job ran on that very file (same index, not
//   written since, even with its last write put back) and exited with a
//   success that the tool read; the stop marker excepted;
// - no handle is left open (a run stopped at the time limit holds at most
//   one of each kind: nothing piles up);
// - the run ends with 0 at the stop marker, or with 1 and a notice when a
//   failure said the drop folder is gone or the stop marker could not be
//   removed; or else it still idles at the time limit without spinning (a
//   listing that fails for good included), or waits on a file that the
//   failure holds for ever;
// - every failure the user must learn of has its notice: a job that failed
//   or could not start, a file that a successful job leaves behind, a
//   listing that fails for good.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "scenario.h"

namespace {

const std::string Tool = R"(conv.exe 1,-1,1 D:\in %1)";
const std::string SearchPattern = R"(D:\in\*.*)";
const std::string Marker = InDrop("close!");

constexpr sim::Millis TimeLimit = 30 * 1000;
constexpr sim::Millis TailMs = 5 * 1000;
// Idle cycles cost two calls per 50 ms (40 a second); endless passes, paced
// by 50 ms, cost about a dozen each over the road's entries. A loop without
// any pause is stopped by the simulator's call limit, in no virtual time.
constexpr std::size_t MostCallsPerSecond = 400;

std::string JobFor(const std::string& name)
{
    return "conv.exe  " + InDrop(name);
}

// The road: a file that succeeds, one that fails, one held by its writer for
// a while, one that vanishes while held, one replaced and one written again
// (same size) while its job runs, one written again with the same size and
// its last write put back (`cp -p` onto it) while its job runs (these three
// stay and run once more on what is there then; a producer that writes them
// later finds them gone), one that a writer holds from the end of its job for a while, so
// that it cannot be removed (it runs again in a later pass), a subfolder with
// a file, and the stop marker at the end.
void BuildRoad()
{
    sim::AddFolder(DropFolder);
    sim::AddFolder(InDrop("sub"));
    sim::AddProgram(JobFor("ok.txt")).runMs = 100;
    sim::Program& bad = sim::AddProgram(JobFor("bad.txt"));
    bad.exitCode = 3;
    bad.runMs = 50;
    sim::AddProgram(JobFor("held.txt")).runMs = 100;
    sim::AddProgram(JobFor("gone.txt"));
    sim::Program& swap = sim::AddProgram(JobFor("swap.txt"));
    swap.runMs = 200;
    swap.onEnd = [] {
        if (sim::Exists(InDrop(".swap.new"))) {
            sim::Rename(InDrop(".swap.new"), InDrop("swap.txt"));
        }
    };
    sim::Program& redo = sim::AddProgram(JobFor("redo.txt"));
    redo.runMs = 100;
    redo.onEnd = [rewritten = std::make_shared<bool>(false)] {
        if (!*rewritten) {
            sim::Grow(InDrop("redo.txt"), 4);
            *rewritten = true;
        }
    };
    sim::Program& back = sim::AddProgram(JobFor("back.txt"));
    back.runMs = 100;
    back.onEnd = [rewritten = std::make_shared<bool>(false)] {
        if (!*rewritten) {
            sim::Grow(InDrop("back.txt"), 3);
            sim::SetLastWrite(InDrop("back.txt"), 0);
            *rewritten = true;
        }
    };
    sim::Program& kept = sim::AddProgram(JobFor("kept.txt"));
    kept.runMs = 100;
    kept.onEnd = [held = std::make_shared<bool>(false)] {
        if (!*held) {
            sim::Hold(InDrop("kept.txt"));
            sim::At(sim::Now() + 1500, [] { sim::Release(InDrop("kept.txt")); });
            *held = true;
        }
    };
    sim::At(10, [] {
        sim::AddFile(InDrop("ok.txt"), 100);
        sim::AddFile(InDrop("bad.txt"), 5);
        sim::AddFile(InDrop("gone.txt"), 10);
        sim::Hold(InDrop("gone.txt"));
        sim::AddFile(InDrop("held.txt"), 0);
        sim::Hold(InDrop("held.txt"));
        sim::AddFile(InDrop("swap.txt"), 7);
        sim::AddFile(InDrop(".swap.new"), 8);
        sim::AddFile(InDrop("redo.txt"), 4);
        sim::AddFile(InDrop("back.txt"), 3);
        sim::AddFile(InDrop("kept.txt"), 6);
        sim::AddFile(InDrop(R"(sub\deep.txt)"), 1);
    });
    sim::At(1500, [] { sim::Remove(InDrop("gone.txt")); });
    sim::At(2000, [] { sim::Grow(InDrop("held.txt"), 300); });
    sim::At(2600, [] { sim::Release(InDrop("held.txt")); });
    sim::At(6000, [] {
        for (const char* name : {"swap.txt", "redo.txt", "back.txt"}) {
            if (sim::Exists(InDrop(name))) {  // a fault may have had it deleted
                sim::Grow(InDrop(name), sim::Find(InDrop(name))->size);
            }
        }
    });
    sim::At(8000, [] { sim::AddFile(Marker); });
}

// The last errors that Windows gives for each operation that the tool calls.
// PeekMessageA, GetLastError and Sleep cannot fail; GetMessageA fails only
// for a window handle, and the tool passes none.
const std::map<std::string, std::vector<DWORD>> PlatformErrors = {
    {"GetFullPathNameA", {ERROR_INVALID_NAME, sim::ErrorFilenameTooLong}},
    {"GetFileAttributesA", {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED}},
    {"FindFirstChangeNotificationA",
     {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, sim::ErrorInvalidFunction}},
    {"FindNextChangeNotification", {sim::ErrorInvalidHandle, ERROR_ACCESS_DENIED}},
    {"FindCloseChangeNotification", {sim::ErrorInvalidHandle}},
    {"WaitForSingleObject", {sim::ErrorInvalidHandle, ERROR_ACCESS_DENIED}},
    {"WaitForMultipleObjects", {sim::ErrorInvalidHandle, ERROR_ACCESS_DENIED}},
    {"FindFirstFileA", {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED}},
    {"FindNextFileA", {sim::ErrorNoMoreFiles, sim::ErrorUnexpectedNetworkError}},
    {"FindClose", {sim::ErrorInvalidHandle}},
    {"MoveFileA",
     {ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION, ERROR_ACCESS_DENIED, ERROR_FILE_NOT_FOUND}},
    {"CreateFileA",
     {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION}},
    {"GetFileInformationByHandle", {sim::ErrorInvalidFunction, ERROR_ACCESS_DENIED}},
    {"GetFileInformationByHandleEx", {sim::ErrorInvalidFunction, ERROR_ACCESS_DENIED}},
    {"CloseHandle", {sim::ErrorInvalidHandle}},
    {"DeleteFileA", {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_FILE_NOT_FOUND}},
    {"CreateProcessA", {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, sim::ErrorBadExeFormat}},
    {"GetExitCodeProcess", {sim::ErrorInvalidHandle, ERROR_ACCESS_DENIED}},
    {"MessageBoxA", {sim::ErrorNotEnoughMemory}},
    {"FormatMessageA", {sim::ErrorMessageNotFound, sim::ErrorNotEnoughMemory}},
    {"LocalFree", {sim::ErrorInvalidHandle}},
    // Where successes are recorded, as the Linux tool's journal records them.
    {"RecordSuccess", {sim::ErrorDiskFull}},
};

struct Fault {
    std::string operation;
    std::size_t nth;
    DWORD error;
    sim::Fail mode;
};

std::string Describe(const Fault& fault)
{
    return "call " + std::to_string(fault.nth) + " of " + fault.operation +
           (fault.mode == sim::Fail::Once ? " fails once" : " fails from then on") +
           " with error " + std::to_string(fault.error);
}

bool StartsWith(const std::string& text, const std::string& start)
{
    return text.starts_with(start);
}

bool SaysNothingThere(const std::string& callText)
{
    return callText.ends_with(" (error 2)") || callText.ends_with(" (error 3)");
}

// Whether a call that was made to fail in [from, to) matches `wanted`.
bool FailedByRequest(std::size_t from, std::size_t to,
                     const std::function<bool(const std::string&)>& wanted)
{
    const std::vector<sim::Call>& calls = sim::Calls();
    for (std::size_t i = from; i < std::min(to, calls.size()); ++i) {
        if (calls[i].failedByRequest && wanted(calls[i].text)) {
            return true;
        }
    }
    return false;
}

// A failure that says that the drop folder is gone, or cannot be watched:
// the tool must then end with 1.
bool FolderLost()
{
    return FailedByRequest(0, sim::Calls().size(), [](const std::string& text) {
        return StartsWith(text, "GetFullPathNameA(") ||
               StartsWith(text, "FindFirstChangeNotificationA(") ||
               StartsWith(text, "FindNextChangeNotification(") ||
               (StartsWith(text, R"(CreateFileA("D:\in",)") && SaysNothingThere(text));
    });
}

bool NamesFile(const sim::Notice& notice, const std::string& file)
{
    return notice.text.find(file) != std::string::npos;
}

class Invariants {
   public:
    // `jobsAtOnce`: more than one job may run at a time, so a job is judged
    // after later launches, and the stop marker goes before the running
    // jobs' files.
    // `successesRecorded`: the platform records successes, and each deletion
    // must follow the record of its job's success.
    Invariants(const Fault* fault, std::optional<int> exitCode, std::string whyStuck,
               bool jobsAtOnce, bool successesRecorded)
        : fault_(fault),
          exitCode_(exitCode),
          whyStuck_(std::move(whyStuck)),
          jobsAtOnce_(jobsAtOnce),
          successesRecorded_(successesRecorded)
    {
    }

    // A listing that can never be read (for another reason than having no
    // entries) keeps the tool trying calmly, and a notice says so.
    bool ListingFailsForGood() const
    {
        return fault_ != nullptr && fault_->operation == "FindFirstFileA" &&
               fault_->mode == sim::Fail::FromThenOn && fault_->error != ERROR_FILE_NOT_FOUND;
    }

    std::vector<std::string> Broken()
    {
        CheckDeletions();
        CheckNotices();
        if (exitCode_.has_value()) {
            CheckEnd();
        } else {
            CheckStillRunning();
        }
        return broken_;
    }

   private:
    // Each deletion is paid for by one job that ran on the very file as it
    // was when it went, and whose exit code, a success, the tool read.
    void CheckDeletions()
    {
        std::vector<bool> used(sim::Launches().size(), false);
        for (const sim::Deletion& deletion : sim::Deletions()) {
            if (deletion.path == Marker) {
                continue;
            }
            bool paid = false;
            for (std::size_t i = 0; i < sim::Launches().size() && !paid; ++i) {
                const sim::Launch& job = sim::Launches()[i];
                paid = !used[i] && job.started && job.exitCodeRead && job.exitCode == 0 &&
                       job.call < deletion.call && job.file == deletion.path &&
                       job.fileIndex == deletion.index && job.fileWrites == deletion.writes &&
                       job.fileChanges == deletion.changes;
                used[i] = paid;
            }
            if (!paid) {
                broken_.push_back("deleted " + deletion.path + " (index " +
                                  std::to_string(deletion.index) + ", writes " +
                                  std::to_string(deletion.writes) + ", changes " +
                                  std::to_string(deletion.changes) +
                                  ") which no successful job ran on as it was");
            }
            if (successesRecorded_ && !Recorded(deletion)) {
                broken_.push_back("deleted " + deletion.path +
                                  " with no success recorded on it as it was");
            }
        }
    }

    // A success on the very file that `deletion` removed was recorded before.
    static bool Recorded(const sim::Deletion& deletion)
    {
        const std::vector<sim::RecordedSuccess>& successes = sim::RecordedSuccesses();
        return std::any_of(successes.begin(), successes.end(), [&](const auto& success) {
            return success.call < deletion.call && success.fullPath == deletion.path &&
                   success.identity.index == deletion.index &&
                   success.identity.lastWrite == deletion.writes &&
                   success.identity.changeTime == deletion.changes;
        });
    }

    // Where the outcome of the job at `i` must show by: one job at a time,
    // the next launch; with jobs at once, the next launch on the same file.
    std::size_t JudgedBy(std::size_t i) const
    {
        const std::vector<sim::Launch>& launches = sim::Launches();
        for (std::size_t next = i + 1; next < launches.size(); ++next) {
            if (!jobsAtOnce_ || launches[next].file == launches[i].file) {
                return launches[next].call;
            }
        }
        return sim::Calls().size();
    }

    // What became of each job shows before the next launch: a notice, or
    // for a success the deletion of its file.
    void CheckNotices()
    {
        const std::vector<sim::Launch>& launches = sim::Launches();
        for (std::size_t i = 0; i < launches.size(); ++i) {
            const sim::Launch& job = launches[i];
            const std::size_t end = JudgedBy(i);
            if (!job.started) {
                const bool secondTry = (job.creationFlags & DETACHED_PROCESS) == 0;
                if (secondTry && !Noticed(job.call, end, [&](const sim::Notice& notice) {
                        return notice.caption == "Could not execute:" &&
                               notice.text == job.commandLine;
                    })) {
                    broken_.push_back("no notice that [" + job.commandLine + "] could not start");
                }
                continue;
            }
            if (!job.ended || job.file.empty()) {
                continue;  // stopped before it ended: nothing was judged
            }
            if (job.exitCode != 0) {
                if (!Noticed(job.call, end, [&](const sim::Notice& notice) {
                        return notice.caption == "Error!" && NamesFile(notice, job.file);
                    })) {
                    broken_.push_back("no notice that the job on " + job.file + " failed");
                }
                continue;
            }
            // A success: its file must go, or what is there now must run on
            // a job of its own, or the notice must say why it stays; one that
            // had gone by the job's end needs nothing. A failure that told the
            // tool that the file is gone excuses it.
            if (job.indexAtEnd == 0 || FailedByRequest(job.call, end, [&](const std::string& text) {
                    return (StartsWith(text, "CreateFileA(\"" + job.file + "\"") ||
                            StartsWith(text, "DeleteFileA(\"" + job.file + "\"")) &&
                           SaysNothingThere(text);
                })) {
                continue;
            }
            const bool deleted = std::any_of(
                sim::Deletions().begin(), sim::Deletions().end(), [&](const sim::Deletion& d) {
                    return d.path == job.file && d.call >= job.call && d.call < end;
                });
            // A fault that keeps the tool from listing or opening it later
            // leaves it unread as any unreadable file is, a hold test that
            // fails for ever keeps a pass at the file it tests, and one that loses
            // the drop folder ends the tool (with a notice) before its turn.
            const bool runAgain =
                FolderLost() ||
                std::any_of(launches.begin() + static_cast<std::ptrdiff_t>(i) + 1, launches.end(),
                            [&](const sim::Launch& later) { return later.file == job.file; }) ||
                FailedByRequest(job.call, sim::Calls().size(), [&](const std::string& text) {
                    return StartsWith(text, "CreateFileA(\"" + job.file + "\"") ||
                           StartsWith(text, "MoveFileA(") || StartsWith(text, "FindFirstFileA(") ||
                           StartsWith(text, "FindNextFileA(");
                });
            // A success that could not be recorded keeps its file: the
            // platform that records them tells of that itself.
            const bool unrecorded = FailedByRequest(job.call, end, [&](const std::string& text) {
                return StartsWith(text, "RecordSuccess(\"" + job.file + "\"");
            });
            // A refused deletion is told once for the content: the notice
            // may have come after an earlier job on the same file.
            const bool told =
                Noticed(job.call, end,
                        [&](const sim::Notice& notice) { return NamesFile(notice, job.file); }) ||
                Noticed(0, end, [&](const sim::Notice& notice) {
                    return notice.caption == "Not removed:" && NamesFile(notice, job.file);
                });
            if (!deleted && !runAgain && !told && !unrecorded) {
                broken_.push_back("the job on " + job.file +
                                  " succeeded, the file stays, and no notice says so");
            }
        }
    }

    static bool Noticed(std::size_t from, std::size_t to,
                        const std::function<bool(const sim::Notice&)>& wanted)
    {
        return std::any_of(sim::NoticesTried().begin(), sim::NoticesTried().end(),
                           [&](const sim::Notice& notice) {
                               return notice.call >= from && notice.call < to && wanted(notice);
                           });
    }

    void CheckEnd()
    {
        if (!sim::OpenHandles().empty()) {
            broken_.push_back("ended with handles open: " + Joined(sim::OpenHandles()));
        }
        const bool lost = FolderLost();
        if (*exitCode_ == 1) {
            if (!lost) {
                broken_.push_back("ended with 1 though the drop folder was not lost");
            }
            // With jobs at once, the running jobs are judged after it.
            const auto& notices = sim::NoticesTried();
            const bool told =
                jobsAtOnce_
                    ? std::any_of(notices.begin(), notices.end(),
                                  [](const sim::Notice& n) { return n.caption == SearchPattern; })
                    : !notices.empty() && notices.back().caption == SearchPattern;
            if (!told) {
                broken_.push_back("ended with 1 without the system-error notice last");
            }
        } else if (*exitCode_ == 0) {
            if (lost) {
                broken_.push_back("ended with 0 though the drop folder was lost");
            }
            const std::vector<std::string> deletions = sim::CallTexts({"DeleteFileA"});
            const std::string marker = "DeleteFileA(\"" + Marker + "\")";
            const bool markerDeleted =
                jobsAtOnce_
                    ? std::any_of(deletions.begin(), deletions.end(),
                                  [&](const std::string& d) { return StartsWith(d, marker); })
                    : !deletions.empty() && StartsWith(deletions.back(), marker);
            if (!markerDeleted) {
                broken_.push_back("ended with 0 without the stop marker");
            }
        } else {
            broken_.push_back("ended with " + std::to_string(*exitCode_));
        }
    }

    // A run stopped at the time limit must be idling calmly, or waiting on a
    // file that the failure holds for ever; a run stopped for its number of
    // calls spins.
    void CheckStillRunning()
    {
        if (!whyStuck_.starts_with("still running at virtual time")) {
            broken_.push_back("spins: " + whyStuck_);
            return;
        }
        if (FolderLost()) {
            broken_.push_back("still running though the drop folder was lost");
        }
        if (ListingFailsForGood() &&
            std::none_of(sim::NoticesTried().begin(), sim::NoticesTried().end(),
                         [](const sim::Notice& notice) {
                             return notice.caption == SearchPattern &&
                                    notice.text.find("cannot be listed") != std::string::npos;
                         })) {
            broken_.push_back("its listing fails for good, and no notice says so");
        }
        std::size_t tailCalls = 0;
        bool idles = false;
        for (const sim::Call& call : sim::Calls()) {
            if (call.at + TailMs >= sim::Now()) {
                ++tailCalls;
                idles = idles || StartsWith(call.text, "WaitForSingleObject(change#");
            }
        }
        if (tailCalls > MostCallsPerSecond * (TailMs / 1000)) {
            broken_.push_back(std::to_string(tailCalls) + " calls in the last " +
                              std::to_string(TailMs / 1000) + " s");
        }
        const bool heldForEver =
            fault_ != nullptr && fault_->operation == "MoveFileA" &&
            fault_->mode == sim::Fail::FromThenOn &&
            (fault_->error == ERROR_SHARING_VIOLATION || fault_->error == ERROR_LOCK_VIOLATION);
        if (!idles && !heldForEver) {
            broken_.push_back("hangs without a reason: no idle wait in the last " +
                              std::to_string(TailMs / 1000) + " s");
        }
        std::map<std::string, int> perKind;
        for (const std::string& name : sim::OpenHandles()) {
            if (++perKind[name.substr(0, name.find('#'))] > 1) {
                broken_.push_back("handles pile up: " + Joined(sim::OpenHandles()));
                break;
            }
        }
    }

    static std::string Joined(const std::vector<std::string>& names)
    {
        std::string text;
        for (const std::string& name : names) {
            text += (text.empty() ? "" : " ") + name;
        }
        return text;
    }

    const Fault* fault_;
    std::optional<int> exitCode_;
    std::string whyStuck_;
    bool jobsAtOnce_;
    bool successesRecorded_;
    std::vector<std::string> broken_;
};

class Sweep : public BothSettlings {
   protected:
    // Each failable call of the clean road, failed once and for good with
    // each of its errors: no run may break an invariant.
    void SweepAll();

    // Runs the road with `fault` (none: a clean run); what it broke.
    std::vector<std::string> RunRoad(const Fault* fault)
    {
        NextRow();
        sim::SetTimeLimit(TimeLimit);
        BuildRoad();
        if (recordSuccesses_) {
            sim::KeepSuccessRecords();
        }
        if (fault != nullptr) {
            sim::FailCall(fault->operation, fault->nth, fault->error, fault->mode);
        }
        const std::optional<int> exitCode = RunTool(Tool);
        return Invariants(fault, exitCode, whyStuck_, mostJobs_ > 1, recordSuccesses_).Broken();
    }

    bool recordSuccesses_ = false;
};

INSTANTIATE_FOR_BOTH_SETTLINGS(Sweep);

TEST_P(Sweep, CleanRoadKeepsEveryInvariant)
{
    EXPECT_EQ(RunRoad(nullptr), std::vector<std::string>{});
    EXPECT_FALSE(stuck_) << whyStuck_;
    // The road goes where it says: each file its own way.
    std::map<std::string, int> runs;
    for (const sim::Launch& launch : sim::Launches()) {
        ++runs[launch.file];
    }
    EXPECT_EQ(runs[InDrop("ok.txt")], 1);
    EXPECT_GE(runs[InDrop("bad.txt")], 2);
    EXPECT_EQ(runs[InDrop("held.txt")], 1);
    EXPECT_EQ(runs[InDrop("gone.txt")], 0);
    EXPECT_EQ(runs[InDrop("swap.txt")], 2);
    EXPECT_EQ(runs[InDrop("redo.txt")], 2);
    EXPECT_EQ(runs[InDrop("back.txt")], 2);
    EXPECT_EQ(runs[InDrop("kept.txt")], 2);
    EXPECT_EQ(sim::Deletions().size(), 7u);  // ok, held, the new swap, redo, back, kept, the marker
    EXPECT_TRUE(sim::Exists(InDrop("bad.txt")));
    EXPECT_TRUE(sim::Exists(InDrop(R"(sub\deep.txt)")));
    EXPECT_GE(sim::CallTexts({"MoveFileA"}).size(), 6u);  // held.txt and gone.txt were waited on
    std::vector<std::string> captions;
    for (const sim::Notice& notice : sim::Notices()) {
        captions.push_back(notice.caption);
    }
    EXPECT_EQ(std::count(captions.begin(), captions.end(), "Not removed:"), 1);  // kept.txt
    EXPECT_EQ(std::count(captions.begin(), captions.end(), "Error!"),
              static_cast<std::ptrdiff_t>(runs[InDrop("bad.txt")]));
}

TEST_P(Sweep, EveryCallFailedOnceOrForGoodKeepsEveryInvariant)
{
    SweepAll();
}

// The same with jobs side by side, as the Linux tool runs them with --jobs:
// the waits judge jobs that end meanwhile, so deletions and notices come in
// other orders.
TEST_P(Sweep, EveryCallFailedWithTwoJobsAtOnceKeepsEveryInvariant)
{
    mostJobs_ = 2;
    backOffFailures_ = true;
    SweepAll();
}

// Where successes are recorded (the Linux tool's journal), a file whose
// deletion was refused after its success is removed once it can be, and its
// job never runs twice; the record itself failing keeps the file.
TEST_P(Sweep, CleanRoadWithSuccessesRecordedRunsNoSuccessTwice)
{
    recordSuccesses_ = true;
    EXPECT_EQ(RunRoad(nullptr), std::vector<std::string>{});
    std::map<std::string, int> runs;
    for (const sim::Launch& launch : sim::Launches()) {
        ++runs[launch.file];
    }
    EXPECT_EQ(runs[InDrop("kept.txt")], 1) << "its success ran twice";
    EXPECT_FALSE(sim::Exists(InDrop("kept.txt")));
    ASSERT_EQ(sim::FinishedReports().size(), 1u);
    EXPECT_EQ(sim::FinishedReports()[0].fullPath, InDrop("kept.txt"));
    EXPECT_TRUE(sim::FinishedReports()[0].removed);
}

TEST_P(Sweep, EveryCallFailedWithSuccessesRecordedKeepsEveryInvariant)
{
    recordSuccesses_ = true;
    SweepAll();
}

TEST_P(Sweep, EveryCallFailedWithSuccessesRecordedAndTwoJobsAtOnceKeepsEveryInvariant)
{
    recordSuccesses_ = true;
    mostJobs_ = 2;
    backOffFailures_ = true;
    SweepAll();
}

void Sweep::SweepAll()
{
    ASSERT_EQ(RunRoad(nullptr), std::vector<std::string>{});
    const std::map<std::string, std::size_t, std::less<>> counts = sim::CallCounts();

    std::size_t failable = 0;
    std::size_t runs = 0;
    std::size_t brokenRuns = 0;
    std::size_t stillRunning = 0;
    for (const auto& [operation, errors] : PlatformErrors) {
        const auto counted = counts.find(operation);
        const std::size_t calls = counted == counts.end() ? 0 : counted->second;
        failable += calls;
        for (std::size_t nth = 1; nth <= calls; ++nth) {
            for (const DWORD error : errors) {
                for (const sim::Fail mode : {sim::Fail::Once, sim::Fail::FromThenOn}) {
                    const Fault fault{operation, nth, error, mode};
                    SCOPED_TRACE(Describe(fault));
                    const std::vector<std::string> broken = RunRoad(&fault);
                    ++runs;
                    stillRunning += stuck_ ? 1u : 0u;
                    if (!broken.empty() && ++brokenRuns <= 10) {
                        std::string list;
                        for (const std::string& what : broken) {
                            list += "\n  " + what;
                        }
                        ADD_FAILURE() << Describe(fault) << ":" << list;
                    }
                }
            }
        }
    }
    EXPECT_EQ(brokenRuns, 0u) << "runs that broke an invariant (the first 10 are shown)";
    std::printf(
        "[ sweep    ] %zu runs: each of the %zu calls that can fail in the clean road, "
        "failed once and for good with each of its errors; %zu still running at the time "
        "limit\n",
        runs, failable, stillRunning);
}

}  // namespace
