#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "startup/settings.h"

// Folder paths as the tool keeps them: without a trailing separator, except
// a root's. A root's separator is what makes it the root: "D:" names the
// current folder of drive D, not its root. With the platform's separator:
//
//   D:\in\  -> D:\in     D:\in\\ -> D:\in     D:\in/ -> D:\in/  (no separator)
//   D:\    -> D:\      D:\\   -> D:\      \\\    -> \       (roots)
//   D:     -> D:       (not a root: drive D's current folder)
//   /      -> /        (POSIX)
//
// A root is the separator alone, or an ASCII letter, a colon and the
// separator (a drive's root; on POSIX the folder is made absolute at start,
// so only "/" remains).
bool IsRootFolder(std::string_view folder);

// Drops every trailing separator of the NUL-ended `folder` in place, but a
// root's.
void DropTrailingSeparators(std::span<char> folder);

// Room for the full path of any listed entry: a folder of up to 507
// characters, the separator and a name of up to 259.
using LongPath = std::array<char, 2 * TextBufferSize>;

// Writes `folder`, one separator and `name` into `output`, NUL-ended; after a
// root no second separator (D:\ and a.txt give D:\a.txt). True when the whole
// path fitted; on false `output` holds a cut text that must never be used.
bool JoinFolderAndName(std::span<char> output, const char* folder, const char* name);
