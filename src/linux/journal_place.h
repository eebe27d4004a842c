// Where a drop folder's journal lives when --journal does not say: on the
// local disk, in the tool's state folder, one file per drop folder named
// from the folder's absolute path.
#pragma once

#include <string>
#include <string_view>

// The folder for journals, from the environment's values (null: unset):
// systemd's $STATE_DIRECTORY (its first path, where it lists several; a unit
// gets it with StateDirectory=skorvel), else $XDG_STATE_HOME/skorvel, else
// $HOME/.local/state/skorvel. Empty when none of them is set.
std::string DefaultJournalFolder(const char* stateDirectory, const char* xdgStateHome,
                                 const char* home);

// The journal's file name for the drop folder `folder` (absolute, no trailing
// slash): its path without the leading slash, each slash as '-', each byte
// that is not a letter, digit, '.' or '_' (a '-' too) as %XX, and ".journal"
// after it. Distinct folders get distinct names. A name that would be longer
// than a file name may be is cut, with a hash of the whole path added.
//
//   "/srv/in"         ->  "srv-in.journal"
//   "/srv/my-in"      ->  "srv-my%2Din.journal"
//   "/srv/my in"      ->  "srv-my%20in.journal"
//   "/"               ->  "-.journal"
std::string JournalFileName(std::string_view folder);
