// A file's state in the core's words (FileIdentity) from its stat: the
// device folded into the volume's 32 bits, the inode as the file index, the
// modification time as the last write and the inode's change time, both in
// nanoseconds. The POSIX layer's handles give the same words, so a state read
// by stat alone (without opening the file, which a watching tool would see as
// a use of it) matches the one the tool read through a handle.
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "platform/platform.h"

inline DWORD FoldedDevice(dev_t device)
{
    const auto wide = static_cast<std::uint64_t>(device);
    return static_cast<DWORD>(wide ^ (wide >> 32));
}

inline std::uint64_t Nanoseconds(const timespec& time)
{
    return static_cast<std::uint64_t>(time.tv_sec) * 1000000000U +
           static_cast<std::uint64_t>(time.tv_nsec);
}

inline FileIdentity IdentityOfStatus(const struct stat& status)
{
    return {true,
            FoldedDevice(status.st_dev),
            static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::uint64_t>(status.st_size),
            Nanoseconds(status.st_mtim),
            Nanoseconds(status.st_ctim)};
}
