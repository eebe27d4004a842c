#include "watch/settled_files.h"

namespace {

// The slot that holds `file` (whatever its state), or `settled.filled`.
std::size_t SlotOf(const SettledFiles& settled, const FileIdentity& file)
{
    std::size_t slot = 0;
    while (slot < settled.filled &&
           (settled.files[slot].index != file.index || settled.files[slot].volume != file.volume)) {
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
        slot = settled.next;
        settled.next = (settled.next + 1) % MostRememberedFiles;
        if (settled.filled < MostRememberedFiles) {
            ++settled.filled;
        }
    }
    settled.files[slot] = {file.volume, file.index, file.size, file.lastWrite, file.changeTime};
}

bool WasSettledSo(const SettledFiles& settled, const FileIdentity& file)
{
    if (!file.known) {
        return false;
    }
    const std::size_t slot = SlotOf(settled, file);
    if (slot == settled.filled) {
        return false;
    }
    const SettledState& state = settled.files[slot];
    return state.size == file.size && state.lastWrite == file.lastWrite &&
           state.changeTime == file.changeTime;
}
