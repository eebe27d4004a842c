// The quit signals' side of the message queue: what SIGINT, SIGTERM and
// SIGHUP have asked, and whether a job runs for a second signal to stop.
#pragma once

// The number of the first quit signal that came; 0 while none has.
int QuitSignalNumber();

// True once a second quit signal has come while a job ran: the job is to be
// stopped (see StopJobAndEnd).
bool JobStopAsked();

// Tells the quit signals that a job runs (true: one more) or no longer runs
// (false: one fewer): from just before it is started until it has been
// reaped. While none runs, a second signal ends the tool at once in its
// handler.
void NoteJobRuns(bool runs);

// The read end of the pipe that SIGINT, SIGTERM and SIGHUP write to, or -1
// before InstallQuitSignals. Readable while a quit message waits to be taken.
int QuitSignalFd();

// Makes SIGINT, SIGTERM and SIGHUP post WM_QUIT (unblocking them, should they
// have been blocked at start), and ignores the signals that would otherwise
// end the tool behind its back: SIGPIPE (stderr gone) and SIGIO (a writer
// breaking the read lease that the hold test, IsFileFree, holds for a moment).
void InstallQuitSignals();

// Notes whether a quit signal has come, emptying the pipe; true once the
// first has been taken (the queue then holds WM_QUIT for good). At the first
// taken while jobs run, says which jobs the quit waits for.
bool TakeQuit();
