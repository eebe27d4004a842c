// The Linux layer's notices and lines on standard error, as text: what a
// notice's text and caption become, and the line that says the watch is set up.

#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "fixed_time_zone.h"
#include "unix/notice_text.h"
#include "linux/watch_ready.h"

namespace {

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
         "2026-03-01T16:05:09+02:00 Error! Call to /bin/job with parameters\n"
         "    /in/a b.txt\n"
         "    returned error code 3 (0x3).\n"
         "    The file /in/a b.txt will not be removed.\n"},
        {"an empty line of the text is left out, never an indent alone", "Error!",
         "Call to x with parameters \n\nend", "",
         "2026-03-01T16:05:09+02:00 Error! Call to x with parameters\n    end\n"},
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

// No line of a notice ends in a blank, where a reader or a log shipper may
// trim it: the formats' blanks before a line feed are left out, and so are
// lines of nothing else; a blank of the name at a line's end is the name's
// and shows as \x20, as does one of a caption that ends the line. Blanks
// within a line stay as they are.
TEST(PosixNoticeText, NoLineOfANoticeEndsInABlank)
{
    const FixedTimeZone zone("UTC-2");
    const std::time_t when = 1'772'373'909;  // 2026-03-01T14:05:09Z
    struct Case {
        const char* label;
        std::string caption;
        std::string text;
        std::string name;
        std::string shown;
    } const cases[] = {
        {"a name that ends in a blank, at a line's end and within one", "Error!",
         "Call to /bin/job with parameters \n/in/b.txt \nreturned error code 3 (0x3).\nThe "
         "file /in/b.txt  will not be removed.",
         "b.txt ",
         "2026-03-01T16:05:09+02:00 Error! Call to /bin/job with parameters\n"
         "    /in/b.txt\\x20\n"
         "    returned error code 3 (0x3).\n"
         "    The file /in/b.txt  will not be removed.\n"},
        {"a name of blanks only, then the format's blank", "Error!",
         "with parameters \n/in/  \nend", "  ",
         "2026-03-01T16:05:09+02:00 Error! with parameters\n    /in/\\x20\\x20\n    end\n"},
        {"several blanks of the format, and a line of blanks", "Error!", "one   \n    \n  two  ",
         "", "2026-03-01T16:05:09+02:00 Error! one\n      two\n"},
        {"a text that ends in a line feed", "/in", "No such file or directory\n", "",
         "2026-03-01T16:05:09+02:00 /in No such file or directory\n"},
        {"an empty text: the caption ends the line", "Error!", "", "",
         "2026-03-01T16:05:09+02:00 Error!\n"},
        {"a text whose first line is empty", "Error!", " \nsecond", "",
         "2026-03-01T16:05:09+02:00 Error!\n    second\n"},
        {"a caption that ends in a blank and the line", "/in ", "", "",
         "2026-03-01T16:05:09+02:00 /in\\x20\n"},
        {"a caption that ends in a blank within the line", "/in ", "Not a directory", "",
         "2026-03-01T16:05:09+02:00 /in  Not a directory\n"},
        {"no caption, no text", "", "", "", "2026-03-01T16:05:09+02:00\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string shown = FormatNotice(c.caption, c.text, c.name, when);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(shown.find(" \n"), std::string::npos) << shown;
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
