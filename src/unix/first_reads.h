// When the tool first read each file it looked at, for the journal's "found":
// a job's row says how long its file waited before it settled.
//
// A fixed table by device and inode, allocated once: a file whose place a
// later file took is forgotten, and its row then says it was found when it
// settled. An inode freed and given to a new file would look like the old
// file found again, so the table forgets a file once a job's end took it away,
// and a reading that shows a file smaller than at its first reading starts it
// anew (files grow as they are written; a smaller one is other content).
#pragma once

#include <cstdint>

// A file as the tool names it: its volume (the folded device) and file index
// (the inode), as GetFileInformationByHandle gives them.
struct FileKey {
    std::uint32_t volume;
    std::uint64_t index;
};

// Notes a reading of `file` at `size`, and the time now where it is the
// first (the clock is read only then).
void NoteFileRead(FileKey file, std::uint64_t size);

// Unix time of the first reading of `file`, 0 where it is not known.
double FirstReadOf(FileKey file);

// Forgets `file`: it is gone, and its inode may come back as another file.
void ForgetFileRead(FileKey file);
