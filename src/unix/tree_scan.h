// A summary of a folder tree's entries, for noticing changes that no change
// notification reports (other hosts' writes to a network or FUSE file system).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct statx;

// What one scan saw, folded into a few numbers. Each entry (its path below
// the top, its kind, and for a file its size and modification time to the
// nanosecond) is hashed to 64 bits and the hashes are summed and xored, so
// the order in which a folder lists its entries does not matter. Two scans of
// a tree that changed compare equal only if 64-bit hashes collide.
struct TreeSummary {
    std::uint64_t entries = 0;
    std::uint64_t sum = 0;
    std::uint64_t mix = 0;
    bool topMissing = false;  // the top folder itself was gone (or is no folder)
    bool operator==(const TreeSummary&) const = default;
};

// The part of the tree a scan covers. The drop folder's own entries are the
// files that jobs run on, and scanning them alone is cheap whatever lies
// below, so they can be scanned more often than the rest.
enum class TreePart {
    Top,    // the entries of the top folder itself (its subfolders by name)
    Below,  // the entries inside its subfolders, at any depth
    Whole,  // both
};

// Scans a tree again and again. Only names and file attributes are read,
// never a file's content. The listing buffers (one per folder depth) are kept
// from scan to scan, so a scan allocates nothing once the deepest level was
// reached. Symbolic links below the top are not followed; a folder that
// cannot be read is counted as an entry without its content.
class TreeScanner {
   public:
    // With `forceSync`, every attribute is asked of the server even where the
    // client still holds it: for a file system whose client keeps attributes
    // for longer than a scan interval (NFS). Elsewhere the client's own cache,
    // which lapses within a second or so, is trusted: a forced read costs a
    // second round trip to the server (or FUSE daemon) per entry.
    TreeScanner() = default;
    explicit TreeScanner(bool forceSync) : forceSync_(forceSync) {}

    TreeSummary Scan(const char* top, TreePart part = TreePart::Whole);

   private:
    void ScanFolder(int folderFd, std::uint64_t pathHash, std::size_t depth, TreePart part,
                    TreeSummary& summary);
    // One entry of a listing: counts it, where this part counts it, and
    // scans it, where it is a folder to descend into.
    void ScanEntry(int folderFd, const char* name, unsigned char type, std::uint64_t childHash,
                   std::size_t depth, TreePart part, TreeSummary& summary);
    bool FreshStatus(int folderFd, const char* name, struct statx& status, int flags = 0) const;
    std::vector<std::vector<char>> buffers_;
    bool forceSync_ = false;
};
