#pragma once

#include <string_view>

// Writes all of `text` to `fd`, across short writes and interruptions; false,
// with errno, at the first write that fails or writes nothing.
bool WriteAll(int fd, std::string_view text);
