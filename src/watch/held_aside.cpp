#include "watch/held_aside.h"

#include "platform/platform.h"

namespace {

// A file set aside is looked at again every AsideRecheckMs or so; one that
// has not been found held for several of those has been let go (or is gone).
constexpr DWORD ForgottenAfterMs = 3000;

}  // namespace

void NoteHeldAside(HeldAside& table, const FileIdentity& held, const char* fullPath, DWORD now,
                   bool tell)
{
    if (!tell || !held.known) {
        return;  // nobody to tell, or no way to tell the file again
    }
    HeldAside::Entry* free = nullptr;
    for (HeldAside::Entry& entry : table.entries) {
        if (entry.used && now - entry.seen >= ForgottenAfterMs) {
            entry.used = false;
        }
        if (entry.used && IsStateOf(entry.file, held)) {
            entry.seen = now;
            if (!entry.told && now - entry.since >= HeldLongMs) {
                entry.told = true;
                ReportHeldLong(fullPath);
            }
            return;
        }
        if (!entry.used && free == nullptr) {
            free = &entry;
        }
    }
    if (free != nullptr) {
        *free = {StateOf(held), now, now, false, true};
    }
}
