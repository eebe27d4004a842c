#include "startup/name_filter.h"

namespace {

// A byte that begins no UTF-8 sequence is read as a character beyond every
// code point, so that it matches only the same byte.
constexpr char32_t LoneByteBase = 0x110000;

// The length of the sequence that `lead` begins; 0 for a byte that begins none.
std::size_t SequenceLength(unsigned char lead)
{
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

// Reads the character at `at` (before the end of `text`) and moves `at` past it.
char32_t ReadCharacter(std::string_view text, std::size_t& at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = SequenceLength(lead);
    bool whole = length != 0 && at + length <= text.size();
    for (std::size_t i = 1; whole && i < length; ++i) {
        whole = (static_cast<unsigned char>(text[at + i]) & 0xC0) == 0x80;
    }
    if (!whole) {
        ++at;
        return LoneByteBase + lead;
    }
    if (length == 1) {
        ++at;
        return lead;
    }
    char32_t value = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        value = (value << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    }
    at += length;
    return value;
}

// Reads one member of a set at `at`, a `\` making the next character stand
// for itself.
char32_t ReadSetCharacter(std::string_view pattern, std::size_t& at)
{
    if (pattern[at] == '\\' && at + 1 < pattern.size()) {
        ++at;
    }
    return ReadCharacter(pattern, at);
}

enum class SetEnd { Closed, Open, Class };

struct SetReading {
    SetEnd end;
    std::size_t next;  // just past the closing `]`
    bool matched;      // `character` is one of the set
};

// Reads the set whose `[` stands just before `at`, and whether `character`
// is one of it.
SetReading ReadSet(std::string_view pattern, std::size_t at, char32_t character)
{
    bool negated = false;
    if (at < pattern.size() && (pattern[at] == '!' || pattern[at] == '^')) {
        negated = true;
        ++at;
    }
    bool matched = false;
    for (bool first = true;; first = false) {
        if (at >= pattern.size()) {
            return {SetEnd::Open, at, false};
        }
        if (pattern[at] == ']' && !first) {
            return {SetEnd::Closed, at + 1, matched != negated};
        }
        if (pattern[at] == '[' && at + 1 < pattern.size() && pattern[at + 1] == ':') {
            return {SetEnd::Class, at, false};
        }
        const char32_t low = ReadSetCharacter(pattern, at);
        char32_t high = low;
        if (at + 1 < pattern.size() && pattern[at] == '-' && pattern[at + 1] != ']') {
            ++at;
            high = ReadSetCharacter(pattern, at);
        }
        matched = matched || (character >= low && character <= high);
    }
}

}  // namespace

const char* GlobProblem(std::string_view pattern)
{
    if (pattern.empty()) {
        return "it is empty";
    }
    for (std::size_t at = 0; at < pattern.size();) {
        switch (pattern[at]) {
            case '\\':
                if (at + 1 == pattern.size()) {
                    return "it ends in a lone \\";
                }
                at += 2;
                break;
            case '[': {
                const SetReading set = ReadSet(pattern, at + 1, 0);
                if (set.end == SetEnd::Open) {
                    return "a [ is not closed by ]";
                }
                if (set.end == SetEnd::Class) {
                    return "character classes such as [:alpha:] are not read";
                }
                at = set.next;
                break;
            }
            default: ++at;
        }
    }
    return nullptr;
}

namespace {

// Matches the one pattern element at `p` (not a `*`) against the name's
// character at `n`; when they match, moves both past them.
bool MatchesElement(std::string_view pattern, std::size_t& p, std::string_view name, std::size_t& n)
{
    std::size_t nextN = n;
    const char32_t character = ReadCharacter(name, nextN);
    std::size_t nextP = p;
    bool matched = false;
    if (pattern[p] == '?') {
        matched = true;
        ++nextP;
    } else if (const SetReading set = pattern[p] == '[' ? ReadSet(pattern, p + 1, character)
                                                        : SetReading{SetEnd::Open, 0, false};
               set.end == SetEnd::Closed) {
        matched = set.matched;
        nextP = set.next;
    } else {
        // A `[` that opens no set stands for itself.
        if (pattern[p] == '\\' && p + 1 < pattern.size()) {
            ++nextP;
        }
        matched = ReadCharacter(pattern, nextP) == character;
    }
    if (matched) {
        p = nextP;
        n = nextN;
    }
    return matched;
}

}  // namespace

bool MatchesGlob(std::string_view pattern, std::string_view name)
{
    constexpr std::size_t None = std::string_view::npos;
    std::size_t p = 0;
    std::size_t n = 0;
    // Where the last `*` seen left off in each: on a mismatch it takes one
    // more character of the name, and the rest is tried again from there.
    std::size_t starP = None;
    std::size_t starN = 0;
    while (n < name.size()) {
        if (p < pattern.size()) {
            if (pattern[p] == '*') {
                starP = ++p;
                starN = n;
                continue;
            }
            if (MatchesElement(pattern, p, name, n)) {
                continue;
            }
        }
        if (starP == None) {
            return false;
        }
        ReadCharacter(name, starN);
        n = starN;
        p = starP;
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

bool TakesName(const NameFilter& filter, std::string_view name)
{
    for (std::size_t i = 0; i < filter.excludeCount; ++i) {
        if (MatchesGlob(filter.exclude[i], name)) {
            return false;
        }
    }
    if (filter.includeCount == 0) {
        return true;
    }
    for (std::size_t i = 0; i < filter.includeCount; ++i) {
        if (MatchesGlob(filter.include[i], name)) {
            return true;
        }
    }
    return false;
}
