// The process state that the Linux layer relies on, made sure of at start.
// A shell, a script or a service manager may start the tool with signals
// ignored or blocked and standard streams closed; each of these would break
// an assumption of the layer, so main puts them right at start.
#pragma once

#include <string>

#include "startup/settings.h"

// Makes sure that descriptors 0, 1 and 2 are open, putting /dev/null in the
// place of each one that is closed. Otherwise the first descriptors the layer
// opens (the quit pipe, the inotify instance) would take those numbers: the
// notices would be written into the quit pipe, which would then wake the idle
// wait for ever, and the jobs would inherit them as their standard streams.
// Must run before anything else opens a descriptor. False when /dev/null
// cannot be opened.
bool OpenStandardStreams();

// Gives SIGCHLD its default action. Ignored (as a parent may leave it), it has
// the kernel reap every job the moment it ends, so no exit code could ever be
// read and no file ever judged.
void LetJobsBeWaitedFor();

// The refusal, one line, of a program that no job could start: not found on
// PATH (a bare name), or not an executable file (a name with a slash, taken
// from the tool's working folder as each job start takes it). Empty when it
// can be started, or when only execve can tell (a file in no format the
// kernel runs). Without it, each file would fail with "not started" and be
// tried again for ever.
std::string ProgramRefusal(const Settings& settings);

// The refusal, one line, of a drop folder in which the tool's user may not
// delete files (no write or search permission for it, or a read-only file
// system): every job's file would stay, "could not be removed", and be run
// again. Empty when it may, or when the folder cannot be looked at (the
// watch then says why).
std::string DropFolderRefusal(const char* folder);

// The warning for a sticky drop folder (chmod +t) that the tool's user does
// not own: there it may delete only its user's own files, and another
// user's file stays after its job. Empty for a folder that is not sticky,
// that the user owns, or for root, who may delete any file.
std::string StickyFolderWarning(const char* folder);
