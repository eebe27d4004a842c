// The lines of the Linux tool's log in their two forms, as pure text: the
// time that each begins with, and a record as one JSON object. Writing them
// is the writer's (see log_lines.h).

#include "unix/log_record.h"

#include <array>
#include <cstdio>

namespace {

// Indexed by a four-bit value, so `byte >> 4` and `byte & 0xF` give a byte's two lowercase hex
// digits.
constexpr std::array<char, 16> HexDigits{'0', '1', '2', '3', '4', '5', '6', '7',
                                         '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0.
std::size_t Utf8Length(std::string_view text)
{
    // Reads `text[0]` without a check, so `text` must not be empty; AppendJsonString only calls it
    // with the rest of a string from a valid index on.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
        high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    // The size test comes first, so a sequence cut short at the end of the text (a lone 0xC3, say)
    // returns 0 without reading past it.
    if (text.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

void AppendKey(std::string& out, std::string_view key)
{
    out += ",\"";
    out += key;
    out += "\":";
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text)
{
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Well-formed UTF-8 is copied as it stands. Any other byte becomes a backslash, `x` and
        // two hex digits, with the backslash itself escaped so the JSON stays valid: 0xFF alone is
        // written as `\\xff`.
        if (byte >= 0x80) {
            const std::size_t length = Utf8Length(text.substr(i));
            if (length != 0) {
                out.append(text.substr(i, length));
                i += length;
            } else {
                out += "\\\\x";
                out += HexDigits[byte >> 4];
                out += HexDigits[byte & 0xF];
                ++i;
            }
            continue;
        }
        switch (byte) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    out += "\\u00";
                    out += HexDigits[byte >> 4];
                    out += HexDigits[byte & 0xF];
                } else {
                    out += static_cast<char>(byte);
                }
        }
        ++i;
    }
    out += '"';
}

std::string LocalTimeStamp(std::time_t now)
{
    std::tm local{};
    localtime_r(&now, &local);
    std::array<char, 32> text{};
    // The date and time take 19 characters and the offset 6 more, well within the 32 bytes.
    const std::size_t length = std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%S", &local);
    // The offset as +HH:MM: strftime's %z has no colon.
    const long offset = local.tm_gmtoff / 60;
    // The sign is split off before the hours and minutes are taken: a `tm_gmtoff` of -16200 gives
    // -270 minutes, written as `-04:30`.
    const long minutes = offset < 0 ? -offset : offset;
    std::snprintf(text.data() + length, text.size() - length, "%c%02ld:%02ld",
                  offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return text.data();
}

std::string FormatJsonLine(const LogRecord& record, std::time_t now)
{
    // `time`, `event` and `text` are always present. Each other key is left out when its field is
    // empty or unset.
    std::string line = "{\"time\":";
    AppendJsonString(line, LocalTimeStamp(now));
    AppendKey(line, "event");
    AppendJsonString(line, record.event);
    if (!record.file.empty()) {
        AppendKey(line, "file");
        AppendJsonString(line, record.file);
    }
    if (record.exitCode.has_value()) {
        AppendKey(line, "exit_code");
        line += std::to_string(*record.exitCode);
    }
    if (record.duration.has_value()) {
        std::array<char, 32> seconds{};
        // The duration is written as a number with three decimals, so 1.23456 becomes `1.235`.
        std::snprintf(seconds.data(), seconds.size(), "%.3f", *record.duration);
        AppendKey(line, "duration");
        line += seconds.data();
    }
    if (!record.outcome.empty()) {
        AppendKey(line, "outcome");
        AppendJsonString(line, record.outcome);
    }
    if (record.attempt.has_value()) {
        AppendKey(line, "attempt");
        line += std::to_string(*record.attempt);
    }
    if (!record.outputTail.empty()) {
        AppendKey(line, "output_tail");
        AppendJsonString(line, record.outputTail);
    }
    AppendKey(line, "text");
    AppendJsonString(line, record.text);
    // The record ends with a line feed, making it one whole line, which is the form the backlog's
    // entries are given in.
    line += "}\n";
    return line;
}
