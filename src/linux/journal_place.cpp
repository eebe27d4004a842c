/*
 * Picks the folder that holds journals from the environment and turns a drop folder's absolute
 * path into a journal file name. DefaultJournalFolder takes the first of its three values that is
 * set and not empty. JournalFileName maps each byte of the path to name bytes, escaping with %XX,
 * and cuts an overlong name, adding an FNV-1a hash of the path.
 */
#include "linux/journal_place.h"

#include <array>
#include <cstdint>
#include <cstdio>

namespace {

// Longer escaped names are cut here and take a hash: a file name may have
// 255 bytes, and this leaves room for the hash and the suffix.
constexpr std::size_t MostNameBytes = 200;

bool KeptAsIs(unsigned char byte)
{
    // '-' is not kept, so a dash in a name always stands for a slash: "/a-b" gives "a%2Db" while
    // "/a/b" gives "a-b".
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
           (byte >= '0' && byte <= '9') || byte == '.' || byte == '_';
}

// FNV-1a, 64 bits: enough to tell apart the drop folders of one machine.
std::uint64_t Hash(std::string_view text)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

}  // namespace

std::string DefaultJournalFolder(const char* stateDirectory, const char* xdgStateHome,
                                 const char* home)
{
    if (stateDirectory != nullptr && *stateDirectory != '\0') {
        const std::string_view listed = stateDirectory;
        // Only the part before the first ':' is taken; with no ':' find gives npos and substr
        // keeps the whole value.
        return std::string(listed.substr(0, listed.find(':')));
    }
    if (xdgStateHome != nullptr && *xdgStateHome != '\0') {
        return std::string(xdgStateHome) + "/skorvel";
    }
    if (home != nullptr && *home != '\0') {
        return std::string(home) + "/.local/state/skorvel";
    }
    return {};
}

std::string JournalFileName(std::string_view folder)
{
    // The size check leaves "/" alone, so the root becomes "-" rather than an empty name.
    if (folder.starts_with('/') && folder.size() > 1) {
        folder.remove_prefix(1);
    }
    std::string name;
    for (const char c : folder) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/') {
            name += '-';
        } else if (KeptAsIs(byte)) {
            name += c;
        } else {
            std::array<char, 4> escaped{};
            // Four bytes hold '%', two hex digits and the terminator; a space (0x20) becomes
            // "%20".
            std::snprintf(escaped.data(), escaped.size(), "%%%02X", byte);
            name += escaped.data();
        }
    }
    // A cut name is 200 bytes, then '~' and 16 hex digits (217), then ".journal" (225), under the
    // 255-byte limit.
    if (name.size() > MostNameBytes) {
        std::array<char, 18> hash{};
        std::snprintf(hash.data(), hash.size(), "~%016llx",
                      static_cast<unsigned long long>(Hash(folder)));
        name.resize(MostNameBytes);
        name += hash.data();
    }
    return name + ".journal";
}
