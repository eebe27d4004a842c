#pragma once

#include "job/judged_files.h"
#include "platform/platform.h"

// A file whose job succeeded on this very content before, its success
// recorded, but which was not removed after it (the tool ended between the
// two, or the deletion was refused): removes it now, in place of running its
// job again, so that no success is ever run twice. True when the file was
// such a one, removed or not: its job is not to run.
bool FinishEarlierSuccess(const char* fullPath, const FileIdentity& identity, JudgedFiles& judged);
