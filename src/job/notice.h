#pragma once

#include "platform/platform.h"

// The caption of every notice that a file is not run.
inline constexpr char RefusalCaption[] = "Could not execute:";

// Shows a notice whose text is formatted from `format`, about the file whose
// listed name is `fileName` in the drop folder `folder` (both null: about no
// file). The text has room for two
// full paths, a command line and a reason besides its own words; what would
// not fit is cut.
__attribute__((format(printf, 5, 6))) void ShowNotice(const char* folder, const char* fileName,
                                                      const char* caption, UINT style,
                                                      const char* format, ...);

// Shows that the file `fileName` in `folder` is not run, and why (the "Could not execute:"
// notice).
__attribute__((format(printf, 3, 4))) void ShowRefusal(const char* folder, const char* fileName,
                                                       const char* format, ...);
