#pragma once

#include <array>

#include "job/expand_params.h"
#include "job/file_identity.h"
#include "job/judged_files.h"
#include "startup/settings.h"

// Runs the configured program on one settled file and waits for it: the
// command line is ExecutableName (in double quotes when the settings name it
// whole), a blank and the template's expansion; the
// job starts detached at the configured priority in the drop folder (once more
// without DETACHED_PROCESS if refused). An exit code outside the failure range
// deletes the file, but only while the path still names the file that was
// found ready (`identity`, unchanged): a file replaced or rewritten during the
// job stays for the next pass. Otherwise the file stays and a notice says why:
// the job failed ("Error!"), could not start ("Could not execute:"), its exit
// code could not be learnt (with the platform's reason: a Linux job ended by a
// signal, say), its command line would not fit 511 characters
// (it is then never started rather than started cut short), the file was
// replaced meanwhile, or it could not be deleted.
//
// Returns true when a quit message came while the job ran: the wait took it
// off the queue, and the caller is to end once the job has been judged.
//
// `judged` remembers the files that stay after their job (see JudgedFiles):
// one changed during its successful job, and, where failures back off, one
// whose job failed; a file that fails again unchanged gets one short line in
// place of the whole notice. Null: nothing is remembered.
bool RunJob(const Settings& settings, const char* fullPath, const char* name,
            const FileIdentity& identity, JudgedFiles* judged = nullptr);

// A job that runs while the tool goes on (more than one at a time), with
// what judging it needs once it has ended. Large: allocated once, never in
// a pass.
struct RunningJob {
    PROCESS_INFORMATION process;
    TextBuffer fullPath;
    std::array<char, MAX_PATH> name;
    FileIdentity identity;                            // the file as it was found ready
    std::array<char, ExpansionBufferSize> expansion;  // what the notices show of its line
};

// The first half of RunJob: forms the job's command line and starts it,
// filling `job`. False when it was not started, the file having been told of
// and logged as RunJob does (it stays). A file whose name or command line is
// refused could never run as it is: it is remembered in `judged` (if given)
// as kept, so that its notice is told once for each content.
bool StartJobOnFile(const Settings& settings, const char* fullPath, const char* name,
                    const FileIdentity& identity, RunningJob& job, JudgedFiles* judged);

// The second half, for a job whose handle was found signalled (`ended`; false
// when its wait failed, which no code can be read after): reads its exit code,
// closes its handles and judges it as RunJob does.
void JudgeEndedJob(const Settings& settings, RunningJob& job, bool ended, JudgedFiles* judged);
