// The end of a job's output as the tail keeps it: exactly its last
// OutputTailBytes bytes, however the output came in pieces, and all of it
// where it was shorter.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "unix/output_tail.h"

namespace {

// `size` bytes of output that tell each place from its neighbours: a run of
// letters with a line feed every 64th byte.
std::string Output(std::size_t size)
{
    std::string output(size, ' ');
    for (std::size_t i = 0; i < size; ++i) {
        output[i] = i % 64 == 63 ? '\n' : static_cast<char>('a' + i % 26);
    }
    return output;
}

// `output` cut into pieces of the sizes in `sizes`, the last size repeated
// until it is used up.
std::vector<std::string_view> Pieces(std::string_view output, const std::vector<std::size_t>& sizes)
{
    std::vector<std::string_view> pieces;
    for (std::size_t at = 0, next = 0; at < output.size(); ++next) {
        const std::size_t size = sizes[std::min(next, sizes.size() - 1)];
        pieces.push_back(output.substr(at, size));
        at += pieces.back().size();
    }
    return pieces;
}

TEST(OutputTail, KeepsExactlyTheLastBytesOfTheOutputHoweverItCameInPieces)
{
    const struct {
        const char* what;
        std::size_t size;
        std::vector<std::size_t> pieces;
    } cases[] = {
        {"nothing", 0, {1}},
        {"less, in one piece", 100, {100}},
        {"less, in pieces", 3000, {7, 1000}},
        {"exactly the tail's size", OutputTailBytes, {OutputTailBytes}},
        {"exactly the tail's size in pieces", OutputTailBytes, {1, 4000, 95}},
        {"one byte more", OutputTailBytes + 1, {OutputTailBytes, 1}},
        {"more, in small pieces", 10'000, {3, 1, 77}},
        {"more, a piece that fills it after others", 9'000, {100, OutputTailBytes, 10}},
        {"more, in one piece", 20'000, {20'000}},
        {"more, in pieces larger than the tail", 50'000, {16 * 1024}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string output = Output(c.size);
        OutputTail tail;
        for (const std::string_view piece : Pieces(output, c.pieces)) {
            tail.Take(piece);
        }
        const std::size_t kept = std::min(c.size, OutputTailBytes);
        EXPECT_EQ(tail.Text(), std::string_view(output).substr(output.size() - kept));
    }
}

// Where its beginning was dropped, the tail starts at a character of UTF-8,
// never within one; output that was kept whole is given whole, whatever its
// first bytes.
TEST(OutputTail, BeginsAtACharacterWhereTheOutputBeforeItWasDropped)
{
    const std::string euro = "\xe2\x82\xac";  // three bytes
    const std::string rest(OutputTailBytes - 2, 'r');
    const struct {
        const char* what;
        std::string output;
        std::string text;
    } cases[] = {
        {"a character cut in two", "x" + euro + rest, rest},
        {"a character just kept", "xy" + euro + rest.substr(1), euro + rest.substr(1)},
        {"stray continuation bytes, more than a character has",
         "x" + std::string(5, '\x80') + std::string(OutputTailBytes - 4, 's'),
         std::string(1, '\x80') + std::string(OutputTailBytes - 4, 's')},
        {"kept whole", std::string(2, '\x80') + "ok", std::string(2, '\x80') + "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OutputTail tail;
        tail.Take(c.output);
        EXPECT_EQ(tail.Text(), c.text);
    }
}

}  // namespace
