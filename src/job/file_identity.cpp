/*
 * Reads a file's volume serial, index, size, last write and change time from an open handle or
 * from a path, and compares two such identities either by file alone or by file and state; an
 * identity that is not known matches nothing.
 */
#include "job/file_identity.h"

namespace {

std::uint64_t Join(DWORD high, DWORD low)
{
    // For high 1 and low 5 this gives 4294967301; widening to 64 bits first keeps the shift from
    // overflowing a DWORD.
    return (std::uint64_t{high} << 32) | low;
}

}  // namespace

FileIdentity ReadFileIdentity(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO times{};
    // Without its change time a state could not be told from a rewrite
    // with the old last write put back: such an identity matches nothing.
    if (GetFileInformationByHandle(file, &info) == 0 ||
        GetFileInformationByHandleEx(file, FileBasicInfo, &times, sizeof times) == 0) {
        return {};
    }
    return {true,
            info.dwVolumeSerialNumber,
            Join(info.nFileIndexHigh, info.nFileIndexLow),
            Join(info.nFileSizeHigh, info.nFileSizeLow),
            Join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime),
            static_cast<std::uint64_t>(times.ChangeTime.QuadPart)};
}

FileIdentity ReadFileAt(const char* fullPath)
{
    const HANDLE file = CreateFileA(fullPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A path that cannot be opened gives the default, unknown identity, so neither comparison can
    // match it.
    if (file == INVALID_HANDLE_VALUE) {
        return {};
    }
    const FileIdentity identity = ReadFileIdentity(file);
    CloseHandle(file);
    return identity;
}

bool IsSameFile(const FileIdentity& a, const FileIdentity& b)
{
    return a.known && b.known && a.volume == b.volume && a.index == b.index;
}

bool IsUnchangedFile(const FileIdentity& a, const FileIdentity& b)
{
    return IsSameFile(a, b) && a.size == b.size && a.lastWrite == b.lastWrite &&
           a.changeTime == b.changeTime;
}
