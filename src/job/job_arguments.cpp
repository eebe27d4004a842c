#include "job/job_arguments.h"

#include <algorithm>
#include <cstring>

#include "job/expand_params.h"

void ArgumentList::Begin()
{
    start = used;
}

void ArgumentList::Put(char c)
{
    // The last byte stays free for the NUL that ends the argument.
    if (used + 1 < text.size()) {
        text[used++] = c;
    } else {
        fits = false;
    }
}

void ArgumentList::Put(std::string_view piece)
{
    for (const char c : piece) {
        Put(c);
    }
}

void ArgumentList::End()
{
    if (used < text.size() && count + 1 < pointers.size()) {
        text[used++] = '\0';
        pointers[count++] = text.data() + start;
    } else {
        fits = false;
    }
}

namespace {

bool IsSeparator(char c)
{
    return c == ' ' || c == '\t';
}

// The Microsoft runtime's reading of an argument, a character at a time. It
// writes into `list`, or only follows the state when there is none (to judge
// a word at start).
struct Splitter {
    ArgumentList* list;
    bool open = false;    // an argument has begun
    bool quoted = false;  // inside double quotes
    std::size_t backslashes = 0;
    bool afterQuoteMark = false;  // the last thing read was a quote that opened or closed

    void Put(char c, std::size_t times = 1)
    {
        for (; list != nullptr && times > 0; --times) {
            list->Put(c);
        }
    }
    void Open()
    {
        if (!open && list != nullptr) {
            list->Begin();
        }
        open = true;
    }
    void Close()
    {
        Put('\\', backslashes);
        backslashes = 0;
        if (open && list != nullptr) {
            list->End();
        }
        open = false;
        quoted = false;
    }
    // Reads `c`; true when it took `next` along (a quote doubled inside quotes).
    bool Read(char c, char next)
    {
        afterQuoteMark = false;
        if (IsSeparator(c) && !quoted) {
            Close();
            return false;
        }
        Open();
        if (c == '\\') {
            ++backslashes;
            return false;
        }
        if (c != '"') {
            Put('\\', backslashes);
            backslashes = 0;
            Put(c);
            return false;
        }
        Put('\\', backslashes / 2);
        const bool escaped = backslashes % 2 == 1;
        backslashes = 0;
        if (escaped) {
            Put('"');
            return false;
        }
        afterQuoteMark = true;
        if (quoted && next == '"') {
            Put('"');
            return true;
        }
        quoted = !quoted;
        return false;
    }
};

// What a template word is made of, one thing at a time.
enum class UnitKind {
    Char,         // a character the word stands for itself
    NamePiece,    // %1, or a %~ sequence writing a part of the name without q
    QuotedPiece,  // a %~ sequence with q
    End,
};

struct Unit {
    UnitKind kind;
    char c;                 // for Char
    std::string_view what;  // for a piece: its sequence (between %~ and its 1)
};

bool HoldsQ(std::string_view sequence)
{
    return sequence.find_first_of("qQ") != std::string_view::npos;
}

bool WritesName(std::string_view sequence)
{
    return sequence.find_first_of("fFpPnNxXeE") != std::string_view::npos;
}

// Reads a word by the template's grammar, as ExpandParams expands it: a % at
// its end stands for itself, %% is one %, a % with a character that means
// nothing is nothing, and a %~ sequence that writes nothing of the name
// stands for its characters.
struct WordReader {
    std::string_view word;
    std::size_t at = 0;
    std::string_view pending;  // characters still to give of the last thing read

    Unit Next()
    {
        for (;;) {
            if (!pending.empty()) {
                const char c = pending.front();
                pending.remove_prefix(1);
                return {UnitKind::Char, c, {}};
            }
            if (at >= word.size()) {
                return {UnitKind::End, '\0', {}};
            }
            if (word[at] != '%') {
                const std::size_t end = std::min(word.find('%', at), word.size());
                pending = word.substr(at, end - at);
                at = end;
                continue;
            }
            if (at + 1 == word.size() || word[at + 1] == '%') {
                at += 2;
                return {UnitKind::Char, '%', {}};
            }
            const char next = word[at + 1];
            at += 2;
            if (next == '1') {
                return {UnitKind::NamePiece, '\0', "f"};
            }
            if (next != '~') {
                continue;
            }
            const std::size_t end = std::min(word.find('1', at), word.size());
            const std::string_view sequence = word.substr(at, end - at);
            at = std::min(end + 1, word.size());
            if (HoldsQ(sequence)) {
                return {UnitKind::QuotedPiece, '\0', sequence};
            }
            if (WritesName(sequence)) {
                return {UnitKind::NamePiece, '\0', sequence};
            }
            pending = sequence;
        }
    }

    Unit Peek() const
    {
        WordReader ahead = *this;
        return ahead.Next();
    }
};

bool HoldsQuotedPiece(std::string_view word)
{
    WordReader reader{word, 0, {}};
    for (Unit unit = reader.Next(); unit.kind != UnitKind::End; unit = reader.Next()) {
        if (unit.kind == UnitKind::QuotedPiece) {
            return true;
        }
    }
    return false;
}

// Whether a piece can be empty: it writes nothing but the extension.
bool CanBeEmpty(std::string_view sequence)
{
    return sequence.find_first_not_of("qQxXeE") == std::string_view::npos;
}

// Whether a %~q piece can stand where the splitter is, before `next`: on
// Windows it is quoted only when a path holds a blank, so it must read the
// same quoted as bare. Its quotes must neither meet a backslash, another
// quote or the word's own quotes, nor be all there is of an argument (""
// or nothing), and its own characters must hold no blank, tab or quote.
bool CanStandHere(const Splitter& splitter, std::string_view sequence, const Unit& next)
{
    if (sequence.find_first_of(" \t\"") != std::string_view::npos || splitter.backslashes > 0 ||
        splitter.quoted || splitter.afterQuoteMark) {
        return false;
    }
    if ((next.kind == UnitKind::Char && next.c == '"') || next.kind == UnitKind::QuotedPiece) {
        return false;
    }
    const bool endsArgument =
        next.kind == UnitKind::End || (next.kind == UnitKind::Char && IsSeparator(next.c));
    return !(CanBeEmpty(sequence) && !splitter.open && endsArgument);
}

struct File {
    const char* fullPath;
    const char* name;
    const char* dropFolder;
};

// Writes the piece bare: the sequence without its q, expanded.
void PutPiece(ArgumentList& list, std::string_view sequence, const File& file)
{
    std::array<char, TextBufferSize + 4> bare{};
    std::size_t length = 0;
    bare[length++] = '%';
    bare[length++] = '~';
    for (const char c : sequence) {
        if (c != 'q' && c != 'Q' && length + 2 < bare.size()) {
            bare[length++] = c;
        }
    }
    bare[length] = '1';
    std::array<char, ExpansionBufferSize> piece{};
    if (length + 2 >= bare.size() ||
        !ExpandParams(piece, bare.data(), file.fullPath, file.name, file.dropFolder)) {
        list.fits = false;
        return;
    }
    list.Put(piece.data());
}

// Reads a word with %~q as on Windows, into `list` when there is one; false
// when some name would not reach the job as the word says.
bool ReadQuotingWord(std::string_view word, ArgumentList* list, const File& file)
{
    Splitter splitter{list};
    WordReader reader{word, 0, {}};
    for (Unit unit = reader.Next(); unit.kind != UnitKind::End; unit = reader.Next()) {
        const Unit next = reader.Peek();
        switch (unit.kind) {
            case UnitKind::Char:
                if (splitter.Read(unit.c, next.kind == UnitKind::Char ? next.c : '\0')) {
                    reader.Next();
                }
                break;
            case UnitKind::NamePiece: return false;  // a blank in the name would cut it
            case UnitKind::QuotedPiece:
                if (!CanStandHere(splitter, unit.what, next)) {
                    return false;
                }
                splitter.Open();
                splitter.afterQuoteMark = false;
                if (list != nullptr) {
                    PutPiece(*list, unit.what, file);
                }
                break;
            case UnitKind::End: break;
        }
    }
    splitter.Close();
    return true;
}

}  // namespace

void AppendSplitLine(ArgumentList& list, std::string_view line)
{
    std::size_t at = 0;
    list.Begin();
    if (!line.empty() && line.front() == '"') {
        const std::size_t close = std::min(line.find('"', 1), line.size());
        list.Put(line.substr(1, close - 1));
        at = std::min(close + 1, line.size());
    } else {
        while (at < line.size() && !IsSeparator(line[at])) {
            list.Put(line[at++]);
        }
    }
    list.End();
    Splitter splitter{&list};
    for (; at < line.size(); ++at) {
        const char next = at + 1 < line.size() ? line[at + 1] : '\0';
        if (splitter.Read(line[at], next)) {
            ++at;
        }
    }
    splitter.Close();
}

bool IsWordCarried(std::string_view word)
{
    return !HoldsQuotedPiece(word) || ReadQuotingWord(word, nullptr, File{"", "", ""});
}

void AppendWordArguments(ArgumentList& list, std::string_view word, const char* fullPath,
                         const char* name, const char* dropFolder)
{
    const File file{fullPath, name, dropFolder};
    if (HoldsQuotedPiece(word)) {
        ReadQuotingWord(word, &list, file);
        return;
    }
    // ExpandParams reads a NUL-ended template.
    std::array<char, ExpansionBufferSize> templateText{};
    std::array<char, ExpansionBufferSize> expansion{};
    if (word.size() >= templateText.size()) {
        list.fits = false;
        return;
    }
    std::memcpy(templateText.data(), word.data(), word.size());
    if (!ExpandParams(expansion, templateText.data(), fullPath, name, dropFolder)) {
        list.fits = false;
        return;
    }
    list.Begin();
    list.Put(expansion.data());
    list.End();
}

bool ListJobProgram(const Settings& settings, ArgumentList& list)
{
    const char* program = settings.ExecutableName.data();
    if (settings.WholeExecutableName || std::strpbrk(program, " \t") == nullptr) {
        list.Begin();
        list.Put(program);
        list.End();
    } else {
        AppendSplitLine(list, program);
    }
    return list.fits;
}

bool ListJobArguments(const Settings& settings, const char* fullPath, const char* name,
                      ArgumentList& list)
{
    ListJobProgram(settings, list);
    for (const char* const* word = settings.TemplateWords; *word != nullptr; ++word) {
        AppendWordArguments(list, *word, fullPath, name, settings.Dirname.data());
    }
    return list.fits;
}
