// The tree scan behind polling, on real folders: what a scan must tell apart
// from the scan before, and what it must not.

#include <fcntl.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "system_support.h"
#include "unix/tree_scan.h"

namespace {

// A small tree: two files at the top, a folder with a file two levels down.
struct ScanTree {
    TempFolder folder;
    fs::path top = folder.path / "drop";
    ScanTree()
    {
        fs::create_directories(top / "a" / "b");
        WriteFile(top / "one.txt", "1111");
        WriteFile(top / "two.txt", "22");
        WriteFile(top / "a" / "b" / "deep.txt", "deep");
    }
};

// Moves a file's modification time by `nanoseconds`, keeping everything else.
void ShiftModificationTime(const fs::path& path, long nanoseconds)
{
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0) << path;
    timespec times[2] = {status.st_atim, status.st_mtim};
    times[1].tv_nsec += nanoseconds;
    if (times[1].tv_nsec >= 1'000'000'000L) {
        times[1].tv_nsec -= 1'000'000'000L;
        ++times[1].tv_sec;
    }
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

struct ChangeCase {
    const char* what;
    TreePart shows;  // the part whose summary changes (Whole: both parts')
    std::function<void(const fs::path& top)> change;
};

// Every change that a writer elsewhere can make shows as a different summary
// of the whole tree, and of the part it was made in; the other part's stays.
TEST(TreeScan, EveryChangeToANameSizeOrModificationTimeShows)
{
    const ChangeCase cases[] = {
        {"a new file at the top", TreePart::Top,
         [](const fs::path& top) { WriteFile(top / "new.txt", ""); }},
        {"a new file two folders down", TreePart::Below,
         [](const fs::path& top) { WriteFile(top / "a" / "b" / "new.txt", ""); }},
        {"a new empty folder", TreePart::Below,
         [](const fs::path& top) { fs::create_directory(top / "a" / "c"); }},
        {"a file deleted", TreePart::Top, [](const fs::path& top) { fs::remove(top / "two.txt"); }},
        {"a file renamed", TreePart::Top,
         [](const fs::path& top) { fs::rename(top / "two.txt", top / "three.txt"); }},
        {"a file moved to another folder", TreePart::Whole,
         [](const fs::path& top) { fs::rename(top / "two.txt", top / "a" / "two.txt"); }},
        {"a file grown", TreePart::Top,
         [](const fs::path& top) { WriteFile(top / "two.txt", "222"); }},
        {"a deep file's size", TreePart::Below,
         [](const fs::path& top) { WriteFile(top / "a" / "b" / "deep.txt", "dee"); }},
        {"a modification time moved by 1 ns", TreePart::Top,
         [](const fs::path& top) { ShiftModificationTime(top / "one.txt", 1); }},
        {"a deep file's modification time moved by 1 ns", TreePart::Below,
         [](const fs::path& top) { ShiftModificationTime(top / "a" / "b" / "deep.txt", 1); }},
        {"a file replaced by a folder of its name", TreePart::Top,
         [](const fs::path& top) {
             fs::remove(top / "two.txt");
             fs::create_directory(top / "two.txt");
         }},
        {"two files' names swapped", TreePart::Top,
         [](const fs::path& top) {
             fs::rename(top / "one.txt", top / "swap");
             fs::rename(top / "two.txt", top / "one.txt");
             fs::rename(top / "swap", top / "two.txt");
         }},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ScanTree tree;
        TreeScanner scanner;
        const TreeSummary before = scanner.Scan(tree.top.c_str());
        const TreeSummary topBefore = scanner.Scan(tree.top.c_str(), TreePart::Top);
        const TreeSummary belowBefore = scanner.Scan(tree.top.c_str(), TreePart::Below);
        EXPECT_EQ(before.entries, 5U);
        EXPECT_EQ(topBefore.entries, 3U);
        EXPECT_EQ(belowBefore.entries, 2U);
        EXPECT_EQ(topBefore.sum + belowBefore.sum, before.sum) << "the parts make the whole";
        c.change(tree.top);
        EXPECT_NE(scanner.Scan(tree.top.c_str()), before);
        const bool inTop = c.shows != TreePart::Below;
        const bool inBelow = c.shows != TreePart::Top;
        EXPECT_EQ(scanner.Scan(tree.top.c_str(), TreePart::Top) != topBefore, inTop);
        EXPECT_EQ(scanner.Scan(tree.top.c_str(), TreePart::Below) != belowBefore, inBelow);
    }
}

// What is not a change: reading files, scanning again, another scanner, and
// a folder's own times (which its entries' changes move, and which some file
// systems report loosely).
TEST(TreeScan, ReadingAndRescanningChangeNothing)
{
    const ScanTree tree;
    TreeScanner scanner;
    const TreeSummary first = scanner.Scan(tree.top.c_str());
    EXPECT_EQ(ReadFile(tree.top / "a" / "b" / "deep.txt"), "deep");
    ShiftModificationTime(tree.top / "a", 1);
    EXPECT_EQ(scanner.Scan(tree.top.c_str()), first);
    EXPECT_EQ(TreeScanner(true).Scan(tree.top.c_str()), first) << "a forced fresh read";
    for (const TreePart part : {TreePart::Top, TreePart::Below}) {
        EXPECT_EQ(TreeScanner(true).Scan(tree.top.c_str(), part),
                  scanner.Scan(tree.top.c_str(), part));
    }
    EXPECT_FALSE(first.topMissing);
}

TEST(TreeScan, AMissingTopIsToldApart)
{
    const ScanTree tree;
    TreeScanner scanner;
    EXPECT_TRUE(scanner.Scan((tree.top / "gone").c_str()).topMissing);
    EXPECT_TRUE(scanner.Scan((tree.top / "one.txt").c_str()).topMissing) << "a file, no folder";
    fs::remove_all(tree.top);
    EXPECT_TRUE(scanner.Scan(tree.top.c_str()).topMissing);
}

}  // namespace
