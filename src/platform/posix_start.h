// The process state that the Linux layer relies on, made sure of at start.
// A shell, a script or a service manager may start the tool with signals
// ignored or blocked; each of these would break an assumption of the layer,
// so main puts them right at start.
#pragma once

// Gives SIGCHLD its default action. Ignored (as a parent may leave it), it has
// the kernel reap every job the moment it ends, so no exit code could ever be
// read and no file ever judged.
void LetJobsBeWaitedFor();
