#pragma once

#include <cstdint>

#include "job/file_identity.h"

// A file's identity and state as kept in the tool's fixed tables: a
// FileIdentity without its default member initializers, which would write a
// whole table at its allocation.
struct FileState {
    DWORD volume;
    std::uint64_t index;
    std::uint64_t size;
    std::uint64_t lastWrite;
    std::uint64_t changeTime;
};

// The state of the known `file`.
FileState StateOf(const FileIdentity& file);

// True when `file` is known and is the file `state` was taken of.
bool IsStateOf(const FileState& state, const FileIdentity& file);

// True when `file` is known and is that file, still in that very state.
bool IsStillInState(const FileState& state, const FileIdentity& file);
