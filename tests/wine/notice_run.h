#pragma once

// A test fixture that runs Skorvel.exe under Wine on a virtual X display, so
// that its notices are real message boxes: read from another process as a
// user sees them, and closed with OK as a user closes them. Every notice that
// a test leaves open is closed when the test ends, so no run ever hangs on
// one.

#include <chrono>
#include <optional>
#include <string>

#include "drop_folder_run.h"

// What a notice shows.
struct Notice {
    std::string caption;
    std::string text;
    unsigned long style = 0;
    unsigned long exstyle = 0;
    std::string icon;     // "none", "information", "warning", "error", "question" or "other"
    std::string buttons;  // the ids of its buttons: "1" is OK alone
    int open = 0;         // how many notices of the tool were open at that moment

    bool Topmost() const;  // shown above every other window, as a system-modal box is
};

class NoticeRun : public DropFolderRun {
   protected:
    // Skips the test when no virtual display could be started.
    void SetUp() override;
    // Closes whatever notice is still open until the tool has ended.
    void TearDown() override;

    // Starts the tool with this command line (as DropFolderRun::StartTool)
    // and learns the id of its thread, which shows its notices.
    void Start(const std::string& commandLine);

    // The notice that the tool shows, once one is open within the deadline
    // (poking the drop folder meanwhile); nothing if none opened. It stays
    // open.
    std::optional<Notice> ReadNotice();

    // Presses OK on the notice that the tool shows (waiting for one up to
    // `deadline`); whether one was there and closed.
    bool PressOk(std::chrono::milliseconds deadline = wine::Deadline);

    // Drops the stop marker and presses OK on every notice that opens until
    // the tool ends; its exit code, or nothing if it never ended.
    std::optional<int> StopToolClosingNotices();

    // Whether the tool is still running `grace` from now (polling, so a tool
    // that ends is seen at once).
    bool StillRunningAfter(std::chrono::milliseconds grace);

   private:
    std::string thread_;
};
