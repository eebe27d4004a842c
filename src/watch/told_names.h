#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The names that a notice said could never be opened. Such a file has no
// identity to remember it by, so its name stands for it: its notice is told
// once while the tool runs, not at every pass (on Windows each one is a
// message box that holds the queue). A fixed ring of the names' hashes; once
// full, the oldest gives way, and its file is told of once more.
inline constexpr std::size_t MostToldNames = 256;

struct ToldNames {
    std::array<std::uint64_t, MostToldNames> hashes{};
    std::size_t filled = 0;
    std::size_t next = 0;
};

// True the first time `name` is asked about, which it then remembers.
bool FirstTimeTold(ToldNames& told, std::string_view name);
