#include "unix/notice_text.h"

#include <algorithm>
#include <array>
#include <vector>

#include "unix/log_lines.h"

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

std::string FormatNotice(std::string_view caption, std::string_view text, std::string_view name,
                         std::time_t now)
{
    std::string notice = LocalTimeStamp(now);
    notice += ' ';
    notice += EscapeNoticeCaption(caption);
    notice += ' ';
    // The line feeds left after escaping are the notice's own.
    for (const char c : EscapeNoticeText(text, name)) {
        notice += c;
        if (c == '\n') {
            notice += NoticeIndent;
        }
    }
    notice += '\n';
    return notice;
}
