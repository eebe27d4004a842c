// The one-word names of how a job ended and what became of its file, as the
// JSON lines and the journal give them: the same words in both, so that a
// reader of either can join them.
#pragma once

#include "platform/platform.h"

// "exited", "unknown", "not-started", "not-run".
const char* EndWord(JobEnd end);

// "deleted", "gone", "kept", "runs-again", "moved".
const char* FateWord(FileFate fate);
