#pragma once

#include <cstdint>

#include "platform/platform.h"

// Which file a path named at one moment, and in what state: the volume and
// the file's index on it, with its size, last write and change time. A file
// that another one replaced under the same name (a producer's `mv new
// report.csv`) has another index; one written again has another size or last
// write, and, even when the writer put the old last write back (`cp -p` onto
// it, `touch -r`, an unpacker), another change time.
struct FileIdentity {
    bool known = false;  // false: it could not be read, so it matches nothing
    DWORD volume = 0;
    std::uint64_t index = 0;
    std::uint64_t size = 0;
    std::uint64_t lastWrite = 0;
    // The last change of its content or attributes, which no program can set
    // back. A file system that keeps none says 0 every time, so its files
    // are told apart by the rest alone.
    std::uint64_t changeTime = 0;
};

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
