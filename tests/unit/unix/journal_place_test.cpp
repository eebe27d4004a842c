// Where a drop folder's journal goes by default: the state folder from the
// environment, and a file name that tells drop folders apart.

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "linux/journal_place.h"

namespace {

TEST(JournalPlace, TheStateFolderComesFromTheFirstOfTheEnvironmentsPlacesThatIsSet)
{
    const struct {
        const char* state;
        const char* xdg;
        const char* home;
        const char* folder;
    } rows[] = {
        {"/var/lib/skorvel", "/x", "/home/u", "/var/lib/skorvel"},
        {"/var/lib/skorvel:/var/lib/other", nullptr, nullptr, "/var/lib/skorvel"},
        {"", "/home/u/.state", "/home/u", "/home/u/.state/skorvel"},
        {nullptr, nullptr, "/home/u", "/home/u/.local/state/skorvel"},
        {nullptr, "", "", ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(DefaultJournalFolder(row.state, row.xdg, row.home), row.folder) << row.folder;
    }
}

TEST(JournalPlace, EachDropFolderHasAFileNameOfItsOwn)
{
    const struct {
        const char* folder;
        const char* name;
    } rows[] = {
        {"/srv/in", "srv-in.journal"},
        {"/srv/my-in", "srv-my%2Din.journal"},
        {"/srv/my/in", "srv-my-in.journal"},
        {"/srv/my in", "srv-my%20in.journal"},
        {"/srv/\xC3\xA9t\xC3\xA9", "srv-%C3%A9t%C3%A9.journal"},
        {"/", "-.journal"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(JournalFileName(row.folder), row.name) << row.folder;
    }
    // Long paths are cut to a file name's length, still apart by their hash.
    const std::string deep = "/srv/" + std::string(400, 'a');
    const std::string name = JournalFileName(deep + "/one");
    EXPECT_LE(name.size(), 255U);
    EXPECT_TRUE(name.ends_with(".journal"));
    EXPECT_NE(name, JournalFileName(deep + "/two"));
    std::set<std::string> names;
    for (const char* folder : {"/a/b", "/a-b", "/a%2Db", "/a_b", "/a.b"}) {
        names.insert(JournalFileName(folder));
    }
    EXPECT_EQ(names.size(), 5U);
}

}  // namespace
