// The forms `skorvel status` prints the queue state in: text for a person,
// one JSON object for a program, and the failures with their reasons.
// Each ends in a line feed.
#pragma once

#include <string>

#include "linux/queue_state.h"

// A few lines: who watches `folder`, the jobs running, the waiting count with
// the first names, the files backing off and failed, and the recent
// successes. Times are local, as the log's lines give them.
//
//   /srv/in: watched by skorvel process 4242
//   running: 1
//     /srv/in/a.pdf  process 4343, since 2026-03-01T14:05:09+01:00
//   waiting: 7 (b.pdf, c.pdf, d.pdf, e.pdf, f.pdf, ...)
//   backing off: 0
//   failed: 1 (skorvel status --failed tells why)
//     /srv/in/x.pdf  exit code 3, 2 attempts
//   succeeded: 12 in the last hour, 140 in the last day
std::string FormatStatusText(const QueueState& state, const std::string& folder);

// One JSON object on one line, times as Unix time in seconds:
//
//   {"folder":"/srv/in","watching":4242,"running":[{"file":"/srv/in/a.pdf",
//    "pid":4343,"started":1772370309.125}],"waiting":7,"backing_off":0,
//    "backing_off_files":[],"failed":[{"file":"/srv/in/x.pdf","exit_code":3,
//    "error":null,"attempts":2,"moved_to":null,"output_tail":"bad page\n"}],
//    "succeeded_last_hour":12,"succeeded_last_day":140}
//
// (one line, cut here). `watching`, `pid`, `exit_code`, `error`, `moved_to`
// and `output_tail` are null where there is none.
std::string FormatStatusJson(const QueueState& state, const std::string& folder);

// Each failed file with why: how its last job ended, its attempts, where it
// is, and the last line of its output where the journal has it.
//
//   /srv/in/x.pdf: exit code 3, 2 attempts, given up: it stays until it
//       changes, at 2026-03-01T14:05:11+01:00          (one line, cut here)
//       last output: bad page
//   /srv/in/y.pdf: exit code unknown: Killed, 1 attempt, moved to
//       /srv/failed/y.pdf, at 2026-03-01T13:40:02+01:00  (one line, cut here)
std::string FormatFailedList(const QueueState& state);
