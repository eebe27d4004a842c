// The Linux layer's operations called directly, for cases that the tool
// itself is kept out of.

#include <signal.h>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "system_support.h"
#include "unix/notice_text.h"
#include "unix/watch_ready.h"

namespace {

// With SIGCHLD ignored the kernel reaps a child the moment it ends, so its
// exit status is gone for good. The tool resets SIGCHLD at start; should a
// job still be reaped behind its back, the wait must fail (the job's outcome
// is unknown and its file stays) rather than report "still running" for ever.
TEST(PosixProcesses, AJobReapedBehindTheToolsBackFailsTheWaitAndHasNoExitCode)
{
    struct sigaction ignore {};
    struct sigaction saved {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(sigaction(SIGCHLD, &ignore, &saved), 0);

    std::string commandLine = std::string(TEST_JOB) + " /dev/null";
    const char* const arguments[] = {TEST_JOB, "/dev/null", nullptr};
    PROCESS_INFORMATION process{};
    const BOOL started = StartJob(
        JobCommand{commandLine.data(), arguments, nullptr, NORMAL_PRIORITY_CLASS}, process);
    DWORD woke = WAIT_TIMEOUT;
    if (started != 0) {
        WaitUntil([&] {
            woke = WaitForSingleObject(process.hProcess, 50);
            return woke != WAIT_TIMEOUT;
        });
    }
    DWORD exitCode = 0;
    const BOOL known = started != 0 ? GetExitCodeProcess(process.hProcess, &exitCode) : TRUE;
    if (started != 0) {
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    sigaction(SIGCHLD, &saved, nullptr);

    ASSERT_NE(started, 0);
    EXPECT_EQ(woke, WAIT_FAILED);
    EXPECT_EQ(known, FALSE) << "exit code " << exitCode;
}

// What a notice's text becomes on standard error: no control byte is left
// but the line feeds between the notice's own lines.
TEST(PosixNoticeText, ControlBytesAreEscapedAndANamesLineFeedsToo)
{
    struct Case {
        const char* label;
        std::string text;
        std::string name;
        std::string shown;
    } const cases[] = {
        {"plain", "The file /d/a.txt stays.", "", "The file /d/a.txt stays."},
        {"lines of the notice", "Call to x\n /d/a\nreturned 3", "a",
         "Call to x\n /d/a\nreturned 3"},
        {"escape sequence", "/d/a\x1b[2J\x1b[H.txt", "", "/d/a\\x1b[2J\\x1b[H.txt"},
        {"carriage return, tab, bell, delete", "a\rb\tc\ad\x7f", "", "a\\x0db\\x09c\\x07d\\x7f"},
        {"not ASCII", "caf\xc3\xa9 \xe6\x97\xa5.txt", "", "caf\xc3\xa9 \xe6\x97\xa5.txt"},
        {"forged notice in a name",
         "The name of /d/x\n\nError!\ny holds a character.\nThe file stays.", "x\n\nError!\ny",
         "The name of /d/x\\x0a\\x0aError!\\x0ay holds a character.\nThe file stays."},
        {"name twice", "a\nb and a\nb\nend", "a\nb", "a\\x0ab and a\\x0ab\nend"},
        {"name cut short at the end", "The path of x\nErr", "x\nError!\nCall",
         "The path of x\\x0aErr"},
        {"name that is a line feed: every one escaped", "a\nb", "\n", "a\\x0ab"},
        {"line feed of a name not in the text", "one\ntwo", "z\nz", "one\ntwo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(EscapeNoticeText(c.text, c.name), c.shown);
    }
    EXPECT_EQ(EscapeNoticeCaption("/d\n\x1b/*.*"), "/d\\x0a\\x1b/*.*");
    EXPECT_EQ(EscapeNoticeCaption("Error!"), "Error!");
}

// A notice on standard error: its first line says when, the caption and the
// text's first line; the text's other lines stand indented below it. Every
// line is the tool's, whatever a name holds.
TEST(PosixNoticeText, NoticeIsAFirstLineThatSaysAllWithTheRestIndentedBelowIt)
{
    const FixedTimeZone zone("UTC-2");       // two hours east: +02:00
    const std::time_t when = 1'772'373'909;  // 2026-03-01T14:05:09Z
    struct Case {
        const char* label;
        std::string caption;
        std::string text;
        std::string name;
        std::string shown;
    } const cases[] = {
        {"one line", "/in/*.*", "No such file or directory", "",
         "2026-03-01T16:05:09+02:00 /in/*.* No such file or directory\n"},
        {"the failure notice", "Error!",
         "Call to /bin/job with parameters \n/in/a b.txt\nreturned error code 3 (0x3).\nThe "
         "file /in/a b.txt will not be removed.",
         "a b.txt",
         "2026-03-01T16:05:09+02:00 Error! Call to /bin/job with parameters \n"
         "    /in/a b.txt\n"
         "    returned error code 3 (0x3).\n"
         "    The file /in/a b.txt will not be removed.\n"},
        {"an empty line of the text keeps its indent", "Error!",
         "Call to x with parameters \n\nend", "",
         "2026-03-01T16:05:09+02:00 Error! Call to x with parameters \n    \n    end\n"},
        {"a name that forges a notice of its own", "Could not execute:",
         "The name of /in/x\n2026-03-01T16:05:09+02:00 Error! Call\n    y holds a character.\n"
         "The file will not be removed.",
         "x\n2026-03-01T16:05:09+02:00 Error! Call\n    y",
         "2026-03-01T16:05:09+02:00 Could not execute: The name of "
         "/in/x\\x0a2026-03-01T16:05:09+02:00 Error! Call\\x0a    y holds a character.\n"
         "    The file will not be removed.\n"},
        {"a caption's control bytes", "/in/\n\x1b[2J/*.*", "Not a directory", "",
         "2026-03-01T16:05:09+02:00 /in/\\x0a\\x1b[2J/*.* Not a directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(FormatNotice(c.caption, c.text, c.name, when), c.shown);
    }
}

// The line that says the watch is set up names the folder, escaped as a
// notice's caption is: a folder's name cannot forge a line either.
TEST(PosixNoticeText, WatchingLineNamesTheFolderOnALineOfItsOwn)
{
    const FixedTimeZone zone("UTC-2");
    const std::time_t when = 1'772'373'909;  // 2026-03-01T14:05:09Z
    EXPECT_EQ(FormatWatchingLine("/srv/in box", when),
              "2026-03-01T16:05:09+02:00 watching /srv/in box\n");
    EXPECT_EQ(FormatWatchingLine("/srv/in\nError!", when),
              "2026-03-01T16:05:09+02:00 watching /srv/in\\x0aError!\n");
}

}  // namespace
