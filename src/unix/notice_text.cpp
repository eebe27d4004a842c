#include "unix/notice_text.h"

#include <algorithm>
#include <array>
#include <vector>

#include "unix/log_record.h"

namespace {

bool IsControl(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

void AppendEscaped(std::string& out, char c)
{
    constexpr std::array<char, 16> Digits{'0', '1', '2', '3', '4', '5', '6', '7',
                                          '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    const auto byte = static_cast<unsigned char>(c);
    out += "\\x";
    out += Digits[byte >> 4];
    out += Digits[byte & 0xF];
}

// Marks the bytes of `text` that belong to an occurrence of `name`, whole or,
// at the very end of the text, begun.
std::vector<bool> NameBytes(std::string_view text, std::string_view name)
{
    std::vector<bool> inName(text.size(), false);
    if (name.empty()) {
        return inName;
    }
    for (std::size_t at = text.find(name); at != std::string_view::npos;
         at = text.find(name, at + 1)) {
        for (std::size_t i = at; i < at + name.size(); ++i) {
            inName[i] = true;
        }
    }
    for (std::size_t length = std::min(name.size() - 1, text.size()); length > 0; --length) {
        if (text.substr(text.size() - length) == name.substr(0, length)) {
            for (std::size_t i = text.size() - length; i < text.size(); ++i) {
                inName[i] = true;
            }
            break;
        }
    }
    return inName;
}

}  // namespace

std::string EscapeNoticeCaption(std::string_view caption)
{
    std::string out;
    for (const char c : caption) {
        if (IsControl(c)) {
            AppendEscaped(out, c);
        } else {
            out += c;
        }
    }
    return out;
}

std::string EscapeNoticeText(std::string_view text, std::string_view name)
{
    const std::vector<bool> inName = NameBytes(text, name);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (IsControl(c) && (c != '\n' || inName[i])) {
            AppendEscaped(out, c);
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

// Appends text[begin, end), one line of a notice's text (every line feed in
// it a name's), escaped as EscapeNoticeText does. No blank ends it: a reader,
// a log shipper or an editor may trim one, and diffs and greps trip over it.
// The Windows formats put a blank before some of their line feeds ("with
// parameters \n"), which says nothing here and is left out; a blank of the
// name there is written \x20, so that the name still shows whole.
void AppendLine(std::string& out, std::string_view text, const std::vector<bool>& inName,
                std::size_t begin, std::size_t end)
{
    std::size_t trimmed = end;
    while (trimmed > begin && text[trimmed - 1] == ' ') {
        --trimmed;
    }
    for (std::size_t i = begin; i < trimmed; ++i) {
        if (IsControl(text[i])) {
            AppendEscaped(out, text[i]);
        } else {
            out += text[i];
        }
    }
    for (std::size_t i = trimmed; i < end; ++i) {
        if (inName[i]) {
            AppendEscaped(out, ' ');
        }
    }
}

// The caption, escaped, where it ends the first line (the text's first line
// is empty): its own blanks at the end (a folder's name may end in one) as
// \x20.
std::string CaptionEndingTheLine(std::string_view caption)
{
    std::string shown = EscapeNoticeCaption(caption);
    std::size_t blanks = 0;
    while (blanks < shown.size() && shown[shown.size() - 1 - blanks] == ' ') {
        ++blanks;
    }
    shown.resize(shown.size() - blanks);
    for (; blanks > 0; --blanks) {
        AppendEscaped(shown, ' ');
    }
    return shown;
}

}  // namespace

std::string FormatNotice(std::string_view caption, std::string_view text, std::string_view name,
                         std::time_t now)
{
    const std::vector<bool> inName = NameBytes(text, name);
    std::string notice = LocalTimeStamp(now);
    std::string line;
    bool first = true;
    std::size_t begin = 0;
    for (;;) {
        // A line feed outside the name is the notice's own: it ends a line.
        std::size_t end = begin;
        while (end < text.size() && (text[end] != '\n' || inName[end])) {
            ++end;
        }
        line.clear();
        AppendLine(line, text, inName, begin, end);
        if (first) {
            if (!line.empty()) {
                notice += ' ';
                notice += EscapeNoticeCaption(caption);
                notice += ' ';
                notice += line;
            } else if (!caption.empty()) {
                notice += ' ';
                notice += CaptionEndingTheLine(caption);
            }
            first = false;
        } else if (!line.empty()) {
            // An empty line (no parameters, say) is left out: its indent alone
            // would end in a blank, and a line without it would begin neither
            // with the time nor with the indent.
            notice += '\n';
            notice += NoticeIndent;
            notice += line;
        }
        if (end == text.size()) {
            break;
        }
        begin = end + 1;
    }
    notice += '\n';
    return notice;
}
