// The folder of --failed-dir, checked once the drop folder is known.
#pragma once

#include <string>

// Checks that `folder` (as given to --failed-dir) can take failed files from
// `dropFolder`: it exists and is a folder; it lies on the drop folder's file
// system and mount, since a failed file goes there by a rename, which cannot
// cross file systems or mounts and never copies; and it lies outside the drop folder's tree, where
// every file moved in would be a change that wakes the watch (and, in the drop
// folder itself, a file to run again). True, with its absolute path, with no
// symbolic links, in `absolute`; false with one line saying why in `refusal`.
// A drop folder that cannot be resolved is left to the start's own checks.
bool CheckFailedDir(const std::string& folder, const char* dropFolder, std::string& absolute,
                    std::string& refusal);
