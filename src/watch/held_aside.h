#pragma once

#include <array>
#include <cstddef>

#include "job/file_identity.h"
#include "job/file_state.h"
#include "platform/platform.h"

// The files that passes set aside because another process held them, each
// with the time it was first found held, so that a log is told once when one
// has waited HeldLongMs, however many passes it took. A file not found held
// for a while is forgotten: it was let go, or it went. Fixed, allocated with
// the side-by-side tables; once full, a further held file is simply not
// told of.
inline constexpr std::size_t MostHeldAside = 256;

struct HeldAside {
    struct Entry {
        FileState file;  // which file: its volume and index
        DWORD since;     // GetTickCount when it was first found held
        DWORD seen;      // GetTickCount when it was last found held
        bool told;
        bool used;
    };
    std::array<Entry, MostHeldAside> entries{};
};

// Notes that the file `held` (at `fullPath`) was found held at `now`, and
// where `tell`, tells the platform (ReportHeldLong) once it has been held
// for HeldLongMs since first found so.
void NoteHeldAside(HeldAside& table, const FileIdentity& held, const char* fullPath, DWORD now,
                   bool tell);
