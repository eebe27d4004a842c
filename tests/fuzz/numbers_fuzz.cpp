// The number reader against a plain model of the "%i,%i,%i" rules: the model
// reads digit by digit into an unbounded-enough integer and keeps the low 32
// bits at the end, where the reader wraps as it goes; both must agree.

#include <array>
#include <cctype>
#include <string_view>

#include "fuzz_check.h"
#include "startup/read_numbers.h"

namespace {

struct ModelNumber {
    bool read;
    std::uint32_t value;
    std::size_t end;
};

int Digit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'Z') {
        return c - 'A' + 10;
    }
    return 99;
}

ModelNumber ModelRead(std::string_view text, std::size_t at)
{
    auto c = [&](std::size_t i) { return i < text.size() ? text[i] : '\0'; };
    while (c(at) == ' ' || (c(at) >= '\t' && c(at) <= '\r')) {
        ++at;
    }
    bool negative = false;
    if (c(at) == '+' || c(at) == '-') {
        negative = c(at) == '-';
        ++at;
    }
    unsigned base = 10;
    if (c(at) == '0' && (c(at + 1) == 'x' || c(at + 1) == 'X')) {
        if (Digit(c(at + 2)) >= 16) {
            return {false, 0, 0};
        }
        base = 16;
        at += 2;
    } else if (c(at) == '0') {
        base = 8;
    }
    if (Digit(c(at)) >= static_cast<int>(base)) {
        return {false, 0, 0};
    }
    // Only the low 32 bits count, and multiplication and addition keep them
    // whatever is above: a 64-bit accumulator shows the same low bits.
    std::uint64_t value = 0;
    while (Digit(c(at)) < static_cast<int>(base)) {
        value = value * base + static_cast<unsigned>(Digit(c(at)));
        ++at;
    }
    const auto low = static_cast<std::uint32_t>(value);
    return {true, negative ? static_cast<std::uint32_t>(-static_cast<std::int64_t>(low)) : low, at};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::array<std::uint32_t, 3> values{};
    const std::size_t count = ReadNumbers(text, values);

    std::size_t expected = 0;
    std::size_t at = 0;
    while (expected < 3) {
        const ModelNumber number = ModelRead(text, at);
        if (!number.read) {
            break;
        }
        FUZZ_CHECK(values[expected] == number.value);
        ++expected;
        if (number.end >= text.size() || text[number.end] != ',') {
            break;
        }
        at = number.end + 1;
    }
    FUZZ_CHECK(count == expected);
    return 0;
}
