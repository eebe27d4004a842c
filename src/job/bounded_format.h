#pragma once

#include <span>

// Formats into `buffer`, never past it (the text is cut at its end); true when
// the whole text fitted.
__attribute__((format(printf, 2, 3))) bool FormatFits(std::span<char> buffer, const char* format,
                                                      ...);
