// The POSIX layer's full path of a folder, against a table.

#include "unix/full_path.h"

#include <gtest/gtest.h>

namespace {

TEST(FullPath, JoinsTheWorkingFolderAndTidiesWithoutResolving)
{
    const struct {
        const char* workingFolder;
        const char* path;
        const char* full;
    } cases[] = {
        {"/w", "in", "/w/in"},
        {"/w", "in/", "/w/in"},
        {"/w", "./in//sub/.", "/w/in/sub"},
        {"/w", ".", "/w"},
        {"/w", "./", "/w"},
        {"/", "in", "/in"},
        {"/", ".", "/"},
        // ".." is left to the kernel: a/.. is not the working folder when a
        // is a symlink to another folder.
        {"/w", "..", "/w/.."},
        {"/w", "a/../b", "/w/a/../b"},
        {"/w", "/x//y/", "/x/y"},
        {"/w", "/", "/"},
        {"/w", "//", "/"},
        {"/w", "my drop", "/w/my drop"},
        {"/w", "D:\\in\\", "/w/D:\\in\\"},  // a backslash is no separator here
        {"/w", "D:", "/w/D:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.workingFolder) + " + " + c.path);
        EXPECT_EQ(FullPath(c.workingFolder, c.path), c.full);
    }
}

}  // namespace
