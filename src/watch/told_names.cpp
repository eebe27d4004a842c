#include "watch/told_names.h"

#include <algorithm>

namespace {

// FNV-1a: 64 bits make two names that share a hash in one folder unlikely
// enough that a notice missed by it is not worth a copy of every name.
std::uint64_t HashOf(std::string_view name)
{
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const char c : name) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
    }
    return hash;
}

}  // namespace

bool FirstTimeTold(ToldNames& told, std::string_view name)
{
    const std::uint64_t hash = HashOf(name);
    const auto end = told.hashes.begin() + static_cast<std::ptrdiff_t>(told.filled);
    if (std::find(told.hashes.begin(), end, hash) != end) {
        return false;
    }
    told.hashes[told.next] = hash;
    told.next = (told.next + 1) % MostToldNames;
    told.filled = std::min(told.filled + 1, MostToldNames);
    return true;
}
