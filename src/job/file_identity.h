#pragma once

#include <cstdint>

#include "platform/platform.h"

// Reads the identity of the open file `file`; `known` is false when the
// platform cannot tell it.
FileIdentity ReadFileIdentity(HANDLE file);

// Opens the file at `fullPath` for reading (sharing reading and writing),
// reads its identity and closes it; not known when it cannot be opened (gone,
// a folder, no right).
FileIdentity ReadFileAt(const char* fullPath);

// True when both are known and name the same file (or folder), whatever its
// state.
bool IsSameFile(const FileIdentity& a, const FileIdentity& b);

// True when both are known and name the same file in the same state.
bool IsUnchangedFile(const FileIdentity& a, const FileIdentity& b);

// True for the last errors that say a path names nothing (any more).
constexpr bool NamesNothing(DWORD lastError)
{
    return lastError == ERROR_FILE_NOT_FOUND || lastError == ERROR_PATH_NOT_FOUND;
}
