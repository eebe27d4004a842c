/*
 * Remembers settled file states in a fixed ring: RememberSettled finds the file's slot by a linear
 * search and overwrites it, or else takes the ring's next slot, while WasSettledSo finds the slot
 * the same way and checks that the file is still in that state.
 */
#include "watch/settled_files.h"

namespace {

// The slot that holds `file` (whatever its state), or `settled.filled`.
std::size_t SlotOf(const SettledFiles& settled, const FileIdentity& file)
{
    std::size_t slot = 0;
    while (slot < settled.filled && !IsStateOf(settled.files[slot], file)) {
        ++slot;
    }
    return slot;
}

}  // namespace

void RememberSettled(SettledFiles& settled, const FileIdentity& file)
{
    if (!file.known) {
        return;
    }
    std::size_t slot = SlotOf(settled, file);
    if (slot == settled.filled) {
        // Once all 4096 slots are filled, next wraps from 4095 to 0, so the oldest entry is
        // overwritten.
        slot = settled.next;
        settled.next = (settled.next + 1) % MostRememberedFiles;
        if (settled.filled < MostRememberedFiles) {
            ++settled.filled;
        }
    }
    settled.files[slot] = StateOf(file);
}

bool WasSettledSo(const SettledFiles& settled, const FileIdentity& file)
{
    const std::size_t slot = SlotOf(settled, file);
    return slot < settled.filled && IsStillInState(settled.files[slot], file);
}
