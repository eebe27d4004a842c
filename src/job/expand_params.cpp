#include "job/expand_params.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "job/ascii_case.h"

namespace {

// Appends to a fixed buffer, always leaving room for the NUL; remembers
// whether anything had to be left out. `marks`, when given, records for each byte written whether
// it came from the name.
struct Output {
    std::span<char> buffer;
    std::span<bool> marks;
    std::size_t length = 0;
    bool fits = true;

    void Put(char c, bool fromName = false)
    {
        if (length + 1 < buffer.size()) {
            if (length < marks.size()) {
                marks[length] = fromName;
            }
            buffer[length++] = c;
        } else {
            fits = false;
        }
    }
    void Put(std::string_view text, bool fromName = false)
    {
        for (const char c : text) {
            Put(c, fromName);
        }
    }
};

bool HasBlank(const char* text)
{
    return std::strchr(text, ' ') != nullptr;
}

struct File {
    const char* fullPath;
    const char* name;
    const char* dropFolder;
};

std::string_view BaseName(const File& file)
{
    const char* dot = std::strrchr(file.name, '.');
    const std::size_t total = std::strlen(file.name);
    return {file.name, dot != nullptr ? static_cast<std::size_t>(dot - file.name) : total};
}

std::string_view Extension(const File& file)
{
    const char* dot = std::strrchr(file.name, '.');
    return dot != nullptr ? std::string_view(dot + 1) : std::string_view();
}

// Writes the full path; its last bytes, the name, are marked as the name's.
// A full path that does not end in the name (no caller passes one) is marked
// whole, the careful reading.
void PutFullPath(Output& out, const File& file)
{
    const std::string_view path(file.fullPath);
    const std::string_view name(file.name);
    const std::size_t nameStart = path.ends_with(name) ? path.size() - name.size() : 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        out.Put(path[i], i >= nameStart);
    }
}

// Expands the modifier sequence `sequence` (the text between "%~" and its "1").
void ExpandSequence(Output& out, std::string_view sequence, const File& file)
{
    const bool quoted =
        (sequence.find('Q') != std::string_view::npos ||
         sequence.find('q') != std::string_view::npos) &&
        (HasBlank(file.fullPath) || HasBlank(file.dropFolder) || HasBlank(file.name));

    if (quoted) {
        out.Put('"');
    }
    const std::size_t pieceStart = out.length;
    for (const char c : sequence) {
        switch (UpperAscii(c)) {
            case 'F': PutFullPath(out, file); break;
            case 'P': out.Put(file.dropFolder); break;
            case 'N': out.Put(BaseName(file), true); break;
            case 'E':
            case 'X': out.Put(Extension(file), true); break;
            case 'Q': break;
            default: out.Put(c); break;
        }
    }
    if (quoted) {
        // The job's runtime reads 2n backslashes before a quote as n and the
        // quote as closing; with n alone ("D:\" for a drive's root) it would
        // read an escaped quote and take what follows into the piece.
        std::size_t backslashes = 0;
        while (out.length - backslashes > pieceStart &&
               out.buffer[out.length - backslashes - 1] == '\\') {
            ++backslashes;
        }
        for (; backslashes > 0; --backslashes) {
            out.Put('\\');
        }
        out.Put('"');
    }
}

}  // namespace

bool ExpandParams(std::span<char> output, std::span<bool> fromName, const char* templateText,
                  const char* fullPath, const char* name, const char* dropFolder)
{
    Output out{output, fromName};
    const File file{fullPath, name, dropFolder};
    const std::string_view text(templateText);

    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] != '%') {
            out.Put(text[at++]);
            continue;
        }
        if (at + 1 == text.size()) {
            out.Put('%');
            break;
        }
        const char next = text[at + 1];
        at += 2;
        if (next == '%') {
            out.Put('%');
        } else if (next == '1') {
            PutFullPath(out, file);
        } else if (next == '~') {
            const std::size_t end = std::min(text.find('1', at), text.size());
            ExpandSequence(out, text.substr(at, end - at), file);
            at = end + 1;  // past the "1"; past the end when the template ran out
        }
        // any other character after "%": both are dropped
    }

    if (out.buffer.empty()) {
        return false;  // not even room for the NUL
    }
    out.buffer[out.length] = '\0';
    return out.fits;
}

bool ExpandParams(std::span<char> output, const char* templateText, const char* fullPath,
                  const char* name, const char* dropFolder)
{
    return ExpandParams(output, {}, templateText, fullPath, name, dropFolder);
}
