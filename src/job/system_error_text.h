#pragma once

#include <array>
#include <span>

#include "platform/platform.h"

// Writes the platform's text for the error `code` into `text`, NUL-ended,
// without a line end or a final full stop, so that it can stand inside a
// sentence ("could not be removed: Access is denied."). Allocates nothing:
// notices shown in the watch loop use it. Returns false, with "error <code>"
// in `text`, when the platform has no text for the code.
bool SystemErrorText(DWORD code, std::span<char> text);

// Room for such a text inside a notice.
using ReasonText = std::array<char, 256>;
