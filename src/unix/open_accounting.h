// Open/close accounting for the files directly in the drop folder: who has a
// file open, as far as inotify tells a tool that may not look at other users'
// processes.
//
// inotify reports every open and close of a file in a watched folder, by
// whichever process and user, but it folds an event into the one before it
// when the two are alike and the first has not been read yet: two opens in a
// row arrive as one. So the count of opens less closes may be off either way,
// and only this is sure: when the last open or close reported for a name is
// an open, none of the processes of that open has closed the file since.
#pragma once

#include <sys/inotify.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <unordered_map>

// What the accounting saw of one file.
enum class SeenOpens {
    NoEvidence,   // no open outstanding, or nothing seen: tells nothing either way
    Outnumbered,  // more opens than closes counted, but the last was a close: likely held
    StillOpen,    // the last open or close reported was an open: held
};

// The accounting of one drop folder; none until Begin.
class OpenAccounting {
   public:
    // Begins accounting for the files in `folder` (the change notification's
    // drop folder); from now on their opens are seen. Returns false,
    // accounting nothing, when it already accounts for a folder or inotify
    // cannot watch it.
    bool Begin(const char* folder);
    void End();

    // Reads the events that wait, so that the kernel's queue never fills up
    // (an overflow loses them all). Cheap when nothing waits.
    void Read();

    // What the accounting saw of the file at `path` (the folder part naming
    // the accounted folder, then one separator and the name). NoEvidence for
    // a file elsewhere, and for any file after the folder was replaced or
    // removed.
    SeenOpens SeenOpensOf(const char* path);

   private:
    struct Opens {
        int count = 0;  // opens counted less closes, never below 0
        bool lastWasOpen = false;
    };

    void Forget(const std::string& name);
    void CountOpen(const std::string& name);
    void CountClose(const std::string& name);
    void MoveAway(const std::string& name, std::uint32_t cookie);
    void MoveIn(const std::string& name, std::uint32_t cookie);
    void Follow(const inotify_event& event);
    bool IsAccountedFolder(const std::string& folder) const;

    int inotifyFd_ = -1;
    dev_t device_ = 0;  // the folder's identity when the accounting began
    ino_t inode_ = 0;
    bool watching_ = false;  // false once the folder's watch is gone
    std::unordered_map<std::string, Opens> names_;
    std::uint32_t movedCookie_ = 0;  // the last name moved away, for its arrival
    Opens moved_;
};
