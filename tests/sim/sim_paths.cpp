// The tool's current folder, the full paths completed from it, and what a
// path names.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "sim_internal.h"

namespace sim::detail {

namespace {

bool IsDriveSpec(const std::string& path)
{
    return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

// Puts the relative or drive-relative `path` onto the folder it is relative
// to. Each drive's own current folder is not modelled: another drive's is
// its root.
std::string Anchored(const std::string& path, const std::string& current)
{
    if (path.starts_with("\\\\")) {
        return path;  // a UNC path
    }
    if (path.starts_with("\\")) {
        return current.substr(0, 2) + path;
    }
    if (IsDriveSpec(path)) {
        if (path.size() > 2 && path[2] == '\\') {
            return path;
        }
        const bool sameDrive = std::toupper(path[0]) == std::toupper(current[0]);
        return (sameDrive ? current + "\\" : path.substr(0, 2) + "\\") + path.substr(2);
    }
    return current + "\\" + path;
}

// Takes "." and ".." and empty components out of an anchored path, never
// climbing above its root (the drive, or \\server\share).
std::string Collapsed(const std::string& path)
{
    const bool unc = path.starts_with("\\\\");
    std::size_t rootEnd = 3;  // "D:\"
    if (unc) {
        const std::size_t server = path.find('\\', 2);
        const std::size_t share =
            server == std::string::npos ? server : path.find('\\', server + 1);
        rootEnd = share == std::string::npos ? path.size() : share + 1;
    }
    std::string result = path.substr(0, rootEnd);
    std::vector<std::string> parts;
    std::size_t at = rootEnd;
    while (at <= path.size()) {
        const std::size_t end = std::min(path.find('\\', at), path.size());
        const std::string part = path.substr(at, end - at);
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        result += (i == 0 ? "" : "\\") + parts[i];
    }
    if (!parts.empty() && path.ends_with('\\')) {
        result += '\\';
    }
    return result;
}

}  // namespace

std::string FullPath(const std::string& path)
{
    std::string typed = path;
    for (char& c : typed) {
        c = c == '/' ? '\\' : c;
    }
    return Collapsed(Anchored(typed, W().currentFolder));
}

}  // namespace sim::detail

namespace sim {

void SetCurrentFolder(const std::string& path)
{
    detail::W().currentFolder = path;
}

}  // namespace sim

using namespace sim;
using namespace sim::detail;

// Returns the length of the full path when it fits `nBufferLength` with its
// NUL, else the size it needs (NUL included) and writes nothing.
DWORD WINAPI GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer,
                              LPSTR* lpFilePart)
{
    const DWORD failure = Enter("GetFullPathNameA");
    DWORD result = 0;
    std::string shown;
    if (failure != 0) {
        SetError(failure);
        shown = Format("0 (error %u)", W().lastError);
    } else {
        const std::string full = FullPath(lpFileName);
        if (full.size() < nBufferLength) {
            std::memcpy(lpBuffer, full.c_str(), full.size() + 1);
            result = static_cast<DWORD>(full.size());
            shown = Format("%u %s", result, Quoted(full.c_str()).c_str());
        } else {
            result = static_cast<DWORD>(full.size() + 1);
            shown = Format("%u (too small)", result);
        }
    }
    if (lpFilePart != nullptr) {
        *lpFilePart = nullptr;  // the tool never asks where the name begins
    }
    Log(W().now, Format("GetFullPathNameA(%s, %u, buffer, %s) -> %s", Quoted(lpFileName).c_str(),
                        nBufferLength, lpFilePart == nullptr ? "NULL" : "part", shown.c_str()));
    return result;
}

// FILE_ATTRIBUTE_DIRECTORY for a folder, FILE_ATTRIBUTE_NORMAL for a file, or
// INVALID_FILE_ATTRIBUTES when nothing has the path (relative to the current
// folder). Programs set up by their command line are no files here: a test
// that needs one to exist adds it.
DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName)
{
    const DWORD failure = Enter("GetFileAttributesA");
    const Entry* entry = Find(FullPath(lpFileName));
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    std::string shown;
    if (failure != 0) {
        SetError(failure);
        shown = Format("INVALID_FILE_ATTRIBUTES (error %u)", W().lastError);
    } else if (entry == nullptr) {
        SetError(ERROR_FILE_NOT_FOUND);
        shown = Format("INVALID_FILE_ATTRIBUTES (error %u)", W().lastError);
    } else {
        attributes = entry->folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
        shown = Format("0x%X", attributes);
    }
    Log(W().now, Format("GetFileAttributesA(%s) -> %s", Quoted(lpFileName).c_str(), shown.c_str()));
    return attributes;
}
