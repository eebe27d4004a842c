// A notice on standard error gives every line to the tool, whatever the name
// it carries: each line but the first begins with the indent, the first
// with the time and the caption; no control byte is left but the line feeds
// that end them; no line ends in a blank; and only the notice's own line
// feeds start a line (each that has more than the format's blanks after it),
// so a name can neither forge a line nor a notice. A notice cut short (as
// the core cuts one that outgrows its buffer) keeps all of that.
//
// Input: one byte choosing the notice's form, one the length it is cut to
// (255: whole), then the name; a name with a NUL also stands as the caption
// (as the drop folder does in its notices' caption).

#include <array>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "unix/notice_text.h"

namespace {

// The notice forms that carry a name, as the core writes them: the pieces
// around each place of the name (at most two places).
struct Form {
    const char* caption;
    std::array<const char*, 3> pieces;
};

constexpr std::array<Form, 4> Forms{{
    {"Could not execute:",
     {"The name of /in/",
      " holds a character that the command line of job cannot carry safely, so the job was "
      "not started.\nThe file will not be removed.",
      nullptr}},
    {"Error!",
     {"Call to job with parameters \n /in/", "\nreturned error code 3 (0x3).\nThe file /in/",
      " will not be removed."}},
    {"Could not execute:",
     {"The listing of /in gave the name ",
      ", which the system cannot open, so it is not run.\nThe file will not be removed.", nullptr}},
    {"Could not execute:",
     {"The path of ", " in /in would be longer than 511 characters", nullptr}},
}};

constexpr std::time_t When = 1'772'373'909;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3) {
        return 0;
    }
    const Form& form = Forms[data[0] % Forms.size()];
    const std::string input(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::string name = input.substr(0, input.find('\0'));
    if (name.empty()) {
        return 0;  // a listing never gives an empty name
    }
    const std::string caption =
        input.find('\0') != std::string::npos ? "/in/" + name + "/*.*" : form.caption;

    // The text, and how many of its line feeds are the form's own.
    std::string text = form.pieces[0];
    std::vector<bool> own(text.size(), true);
    for (std::size_t piece = 1; piece < form.pieces.size() && form.pieces[piece] != nullptr;
         ++piece) {
        text += name;
        own.resize(text.size(), false);
        text += form.pieces[piece];
        own.resize(text.size(), true);
    }
    if (data[1] != 255) {
        const std::size_t cut = text.size() * data[1] / 255;
        text.resize(cut);
        own.resize(cut);
    }
    // The notice's own line feeds, and those of them that start a line: a
    // line of nothing but the format's blanks is left out.
    std::size_t ownLineFeeds = 0;
    std::size_t startingLineFeeds = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (own[i] && text[i] == '\n') {
            ++ownLineFeeds;
            std::size_t next = i + 1;
            while (next < text.size() && own[next] && text[next] == ' ') {
                ++next;
            }
            startingLineFeeds += next < text.size() && !(own[next] && text[next] == '\n') ? 1 : 0;
        }
    }

    const std::string notice = FormatNotice(caption, text, name, When);
    FUZZ_CHECK(!notice.empty() && notice.back() == '\n');
    std::size_t lines = 0;
    for (std::size_t start = 0; start < notice.size(); ++lines) {
        const std::size_t end = notice.find('\n', start);
        const std::string_view line(notice.data() + start, end - start);
        for (const char c : line) {
            const auto byte = static_cast<unsigned char>(c);
            FUZZ_CHECK(byte >= 0x20 && byte != 0x7F);
        }
        FUZZ_CHECK(!line.empty() && line.back() != ' ');
        if (lines == 0) {
            // The time (its length whatever the zone), then the caption.
            FUZZ_CHECK(line.size() > 25 && line[4] == '-' && line[10] == 'T' && line[25] == ' ');
            FUZZ_CHECK(line.substr(26).starts_with(EscapeNoticeCaption(caption)));
        } else {
            FUZZ_CHECK(line.starts_with(NoticeIndent));
        }
        start = end + 1;
    }
    // A line of the notice's own may stay unbroken (when the name holds a
    // line feed and the form's text around it), never one more.
    FUZZ_CHECK(lines <= 1 + ownLineFeeds);
    if (name.find('\n') == std::string::npos && name.find(' ') == std::string::npos) {
        FUZZ_CHECK(lines == 1 + startingLineFeeds);
    }
    return 0;
}
