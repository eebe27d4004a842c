// The tree scan: getdents64 into kept buffers and one statx per entry.

#include "unix/tree_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace {

// Each listing read fills this much; a folder of 10,000 entries takes a few.
constexpr std::size_t ListingBufferSize = 32 * 1024;
// Deeper folders are counted but not entered: each level holds a descriptor
// open while the scan is below it.
constexpr std::size_t MostDepth = 64;

// The kernel's record, as getdents64 fills the buffer with it.
struct LinuxDirent64 {
    std::uint64_t inode;
    std::int64_t offset;
    unsigned short length;
    unsigned char type;
    char name[1];
};

// splitmix64's finaliser: every input bit moves about half the output bits.
constexpr std::uint64_t Mix(std::uint64_t x)
{
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// The path's hash: the parent's, then the name's bytes (FNV-1a), mixed.
std::uint64_t ChildHash(std::uint64_t parent, std::string_view name)
{
    std::uint64_t hash = parent ^ 0xcbf29ce484222325ULL;
    for (const char c : name) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    }
    return Mix(hash);
}

void Count(TreeSummary& summary, std::uint64_t entryHash)
{
    ++summary.entries;
    summary.sum += entryHash;
    summary.mix ^= Mix(entryHash + 0x9e3779b97f4a7c15ULL);
}

// A folder counts by its name only: its own times and size change with its
// entries, which are counted themselves, and some file systems report them
// loosely.
std::uint64_t FolderHash(std::uint64_t pathHash)
{
    return Mix(pathHash ^ 1);
}

// A file's (or any other entry's) attributes that a write changes.
std::uint64_t EntryHash(std::uint64_t pathHash, const struct statx& status)
{
    std::uint64_t hash = Mix(pathHash ^ static_cast<std::uint64_t>(status.stx_mode & S_IFMT));
    hash = Mix(hash ^ status.stx_size);
    hash = Mix(hash ^ static_cast<std::uint64_t>(status.stx_mtime.tv_sec));
    return Mix(hash ^ status.stx_mtime.tv_nsec);
}

}  // namespace

// The entry's attributes, asking only for what a write changes. A network or
// FUSE client keeps attributes for a while and shows another host's write
// only after that: FUSE and SMB for 1 s by default, NFS for 3 to 60 s. The
// forced sync (for NFS) asks the server again; local file systems ignore it.
// On FUSE, a name whose entry has lapsed is looked up again, and that reply
// brings the attributes with it: one round trip, where the forced sync adds a
// second.
bool TreeScanner::FreshStatus(int folderFd, const char* name, struct statx& status, int flags) const
{
    constexpr unsigned Wanted = STATX_TYPE | STATX_SIZE | STATX_MTIME;
    flags |= AT_SYMLINK_NOFOLLOW;
    if (forceSync_) {
        flags |= AT_STATX_FORCE_SYNC;
    }
    return statx(folderFd, name, flags, Wanted, &status) == 0;
}

TreeSummary TreeScanner::Scan(const char* top, TreePart part)
{
    TreeSummary summary;
    // The top may be reached through a symbolic link: the user named it.
    const int fd = open(top, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        summary.topMissing = errno == ENOENT || errno == ENOTDIR;
        return summary;
    }
    // Its own attributes refreshed first: an NFS client lists a folder from
    // its cache until it sees that the folder has changed.
    struct statx status {};
    FreshStatus(fd, "", status, AT_EMPTY_PATH);
    ScanFolder(fd, 0, 0, part, summary);
    close(fd);
    return summary;
}

void TreeScanner::ScanFolder(int folderFd, std::uint64_t pathHash, std::size_t depth, TreePart part,
                             TreeSummary& summary)
{
    if (buffers_.size() <= depth) {
        buffers_.emplace_back(ListingBufferSize);
    }
    for (;;) {
        // The buffer is taken anew each time: entering a subfolder may have
        // grown the vector of buffers.
        std::vector<char>& buffer = buffers_[depth];
        const long got = syscall(SYS_getdents64, folderFd, buffer.data(), buffer.size());
        if (got <= 0) {
            return;  // the end, or a folder that cannot be read further
        }
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const LinuxDirent64*>(buffers_[depth].data() + at);
            at += entry->length;
            const std::string_view name(entry->name);
            if (name == "." || name == "..") {
                continue;
            }
            ScanEntry(folderFd, entry->name, entry->type, ChildHash(pathHash, name), depth, part,
                      summary);
        }
    }
}

void TreeScanner::ScanEntry(int folderFd, const char* name, unsigned char type,
                            std::uint64_t childHash, std::size_t depth, TreePart part,
                            TreeSummary& summary)
{
    const bool countHere = depth > 0 || part != TreePart::Below;
    const bool descend = part != TreePart::Top && depth + 1 < MostDepth;
    // A folder counts by its name alone, so the listing's type is enough; its
    // attributes are asked only where they refresh the client's view of its
    // content before it is listed (NFS). Any other entry's are asked unless
    // this part leaves it out.
    bool folder = type == DT_DIR;
    const bool wanted = folder ? forceSync_ && descend : countHere || type == DT_UNKNOWN;
    if (wanted) {
        struct statx status {};
        if (!FreshStatus(folderFd, name, status)) {
            return;  // gone since the listing: the next scan tells
        }
        folder = S_ISDIR(status.stx_mode);
        if (countHere && !folder) {
            Count(summary, EntryHash(childHash, status));
        }
    }
    if (folder && countHere) {
        Count(summary, FolderHash(childHash));
    }
    if (!folder || !descend) {
        return;
    }
    const int childFd = openat(folderFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (childFd >= 0) {
        ScanFolder(childFd, childHash, depth + 1, part, summary);
        close(childFd);
    }
}
