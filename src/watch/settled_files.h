#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "job/file_identity.h"
#include "job/file_state.h"

// The files last seen settled, each by its identity with the size, last
// write and change time it settled at. A file found again in exactly that
// state has stood unchanged since, longer than any readiness interval: it needs no new wait.
// A fixed ring, allocated once and touched only as far as it is filled; once
// full, the oldest entry gives way. A forgotten file only costs a wait.
inline constexpr std::size_t MostRememberedFiles = 4096;

struct SettledFiles {
    std::unique_ptr<FileState[]> files =
        std::make_unique_for_overwrite<FileState[]>(MostRememberedFiles);
    std::size_t filled = 0;  // entries in use, from the first
    std::size_t next = 0;    // where the next new file goes: the oldest once full
};

// Remembers the known `file` as settled in its present state, in place of
// whatever was remembered of the same file.
void RememberSettled(SettledFiles& settled, const FileIdentity& file);

// True when `file` is known and was remembered settled in exactly this state.
bool WasSettledSo(const SettledFiles& settled, const FileIdentity& file);
