// A drive's root as the drop folder. Typed "Y:\" (or "Y:\\"), it must stay the
// root: "Y:" alone is the current folder of drive Y, which is another folder
// (here: wherever the tool was started), so the root would never be watched
// and a change there would run files by the wrong path and working folder.
// The test maps a free drive letter of the run's Wine prefix onto the drop
// folder, as `winecfg` would.

#include <filesystem>
#include <string>

#include "drop_folder_run.h"

namespace {

class DriveRoot : public DropFolderRun {
   protected:
    void SetUp() override
    {
        DropFolderRun::SetUp();
        const std::filesystem::path devices =
            std::filesystem::path(SKORVEL_WINE_PREFIX) / "dosdevices";
        for (char letter = 'y'; letter >= 'm'; --letter) {
            const std::filesystem::path device = devices / (std::string(1, letter) + ":");
            if (!std::filesystem::exists(std::filesystem::symlink_status(device))) {
                std::filesystem::create_directory_symlink(drop_, device);
                device_ = device;
                drive_ = std::string(1, static_cast<char>(letter - 'a' + 'A')) + ":";
                return;
            }
        }
        GTEST_SKIP() << "no free drive letter from M: to Y: in " << devices;
    }

    void TearDown() override
    {
        DropFolderRun::TearDown();
        if (!device_.empty()) {
            std::filesystem::remove(device_);
        }
    }

    std::filesystem::path device_;
    std::string drive_;  // "Y:"
};

// The tool starts in a subfolder of the drive, which is then drive Y's
// current folder: a root that lost its separator would be that subfolder.
TEST_F(DriveRoot, RootIsWatchedAndItsFilesRunThere)
{
    std::filesystem::create_directory(drop_ / "sub");
    for (const std::string separators : {"\\", "\\\\"}) {
        SCOPED_TRACE(drive_ + separators);
        StartTool("Skorvel.exe " + JobProgram() + " \"\" " + drive_ + separators + " %1",
                  drop_ / "sub");
        Drop("a.txt");

        ASSERT_TRUE(wine::WaitUntil([&] { return !Exists("a.txt"); }, [&] { Poke(); }))
            << "a file in the root was never run";
        const std::vector<JobRecord> records = Records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].commandLine, JobProgram() + "  " + drive_ + "\\a.txt");
        EXPECT_EQ(records[0].workingFolder, drive_ + "\\");
        EXPECT_EQ(StopTool(), 0);
        EXPECT_FALSE(Exists("close!"));
        for (const auto& entry : std::filesystem::directory_iterator(records_)) {
            std::filesystem::remove(entry.path());
        }
    }
}

}  // namespace
