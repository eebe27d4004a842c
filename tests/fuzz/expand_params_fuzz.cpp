// ExpandParams on any template and file: it never writes past the buffer it
// is given, and it refuses (false) exactly when the whole expansion would not
// fit, never handing back a cut text as whole.
//
// Input: the template, the file's name and the drop folder, separated by NUL
// bytes (the folder D:\in when none is given).

#include <array>
#include <cstring>
#include <span>
#include <vector>

#include "fuzz_check.h"
#include "job/expand_params.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::array<std::string, 3> parts;
    std::size_t part = 0;
    for (std::size_t i = 0; i < size && part < parts.size(); ++i) {
        if (data[i] == 0) {
            ++part;
        } else {
            parts[part] += static_cast<char>(data[i]);
        }
    }
    const std::string& templateText = parts[0];
    const std::string& name = parts[1];
    const std::string folder = parts[2].empty() ? std::string("D:\\in") : parts[2];
    const std::string fullPath = folder + "\\" + name;

    // The whole expansion, from a buffer that is always big enough: a
    // template byte adds at most a path and two quotes.
    std::vector<char> whole(4 + templateText.size() * (fullPath.size() + 3));
    FUZZ_CHECK(
        ExpandParams(whole, templateText.c_str(), fullPath.c_str(), name.c_str(), folder.c_str()));
    const std::size_t length = std::strlen(whole.data());

    // The same into buffers of every size around it, with a guard behind.
    for (const std::size_t room : {std::size_t{1}, length, length + 1, ExpansionBufferSize}) {
        std::vector<char> buffer(room + 16, '\x5a');
        const bool fits = ExpandParams(std::span<char>(buffer.data(), room), templateText.c_str(),
                                       fullPath.c_str(), name.c_str(), folder.c_str());
        for (std::size_t i = room; i < buffer.size(); ++i) {
            FUZZ_CHECK(buffer[i] == '\x5a');
        }
        FUZZ_CHECK(fits == (length < room));
        if (fits) {
            FUZZ_CHECK(std::strcmp(buffer.data(), whole.data()) == 0);
        }
    }
    return 0;
}
