// Full paths; listing, opening, measuring and deleting files; and pauses, on
// POSIX.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "unix/first_reads.h"
#include "unix/full_path.h"
#include "unix/internal.h"
#include "unix/job_table.h"
#include "unix/log_lines.h"
#include "unix/stat_identity.h"

namespace {

constexpr std::string_view AllNames = "*.*";

// The folder that a pattern "folder/*.*" names. The tool lists with no other
// pattern; one without the "*.*" is taken to name the folder itself.
std::string FolderOfPattern(std::string_view pattern)
{
    if (pattern.size() >= AllNames.size() &&
        pattern.substr(pattern.size() - AllNames.size()) == AllNames) {
        pattern.remove_suffix(AllNames.size());
        if (!pattern.empty() && pattern.back() == '/') {
            pattern.remove_suffix(1);
        }
        if (pattern.empty()) {
            return "/";  // "/*.*": the root's listing
        }
    }
    return std::string(pattern);
}

// Fills `data` with the stream's next name that fits cFileName whole, or
// returns false at the end. A longer name (possible on file systems that allow
// more than 259 bytes) is skipped: a cut name would name another file.
bool NextFittingName(DIR* stream, WIN32_FIND_DATAA& data)
{
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(stream);
        if (entry == nullptr) {
            SetLastErrorCode(errno != 0 ? static_cast<DWORD>(errno) : ERROR_FILE_NOT_FOUND);
            return false;
        }
        const std::size_t length = std::strlen(entry->d_name);
        if (length < sizeof data.cFileName) {
            std::memcpy(data.cFileName, entry->d_name, length + 1);
            return true;
        }
    }
}

// What an open of a file asks beyond its being there.
enum class Asked {
    Probe,         // nothing: a regular file
    FileOrFolder,  // nothing: a regular file or a folder
    RightToRead,   // a regular file that the tool may read
};

// Opens a path handle: the tool only ever reads attributes through its
// handles, and a path handle leaves no open for an inotify watcher to see.
HANDLE OpenRegularFile(const char* path, Asked asked)
{
    const int fd = open(path, O_PATH | O_CLOEXEC);
    if (fd < 0) {
        SetLastErrorFromErrno();
        return INVALID_HANDLE_VALUE;
    }
    struct stat status {};
    const bool known = fstat(fd, &status) == 0;
    const bool folderToo = asked == Asked::FileOrFolder;
    if (!known || !(S_ISREG(status.st_mode) || (folderToo && S_ISDIR(status.st_mode)))) {
        // A folder, or a pipe, socket or device: nothing a job could take as a file.
        SetLastErrorCode(S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
        close(fd);
        return INVALID_HANDLE_VALUE;
    }
    if (asked == Asked::RightToRead && faccessat(fd, "", R_OK, AT_EACCESS | AT_EMPTY_PATH) != 0) {
        SetLastErrorFromErrno();
        close(fd);
        return INVALID_HANDLE_VALUE;
    }
    return new FileHandle{{HandleKind::File}, fd};
}

}  // namespace

// The absolute form of `lpFileName`: the working folder joined to a relative
// path, tidied as FullPath says (no symlink is read). Returns its length when
// it fits `nBufferLength` with its NUL, else the size it needs (NUL included)
// and writes nothing; 0 with the errno when the working folder is unknown
// (removed, or too long a path).
DWORD WINAPI GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer,
                              LPSTR* lpFilePart)
{
    std::array<char, PATH_MAX> here{};
    if (lpFileName[0] != '/' && getcwd(here.data(), here.size()) == nullptr) {
        SetLastErrorFromErrno();
        return 0;
    }
    const std::string full = FullPath(here.data(), lpFileName);
    if (full.size() >= nBufferLength) {
        return static_cast<DWORD>(full.size() + 1);
    }
    std::memcpy(lpBuffer, full.c_str(), full.size() + 1);
    if (lpFilePart != nullptr) {
        const std::size_t name = full.rfind('/') + 1;
        *lpFilePart = name < full.size() ? lpBuffer + name : nullptr;
    }
    return static_cast<DWORD>(full.size());
}

// FILE_ATTRIBUTE_DIRECTORY for a folder, FILE_ATTRIBUTE_NORMAL for anything
// else that exists (a symlink is followed), or INVALID_FILE_ATTRIBUTES with
// the errno when nothing does.
DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName)
{
    struct stat status {};
    if (stat(lpFileName, &status) != 0) {
        SetLastErrorFromErrno();
        return INVALID_FILE_ATTRIBUTES;
    }
    return S_ISDIR(status.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

// Opens a listing of the folder that `lpFileName` ("folder/*.*") names and
// gives its first entry; "." and ".." are listed like every other name.
HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData)
{
    DIR* stream = opendir(FolderOfPattern(lpFileName).c_str());
    if (stream == nullptr) {
        SetLastErrorFromErrno();
        return INVALID_HANDLE_VALUE;
    }
    if (!NextFittingName(stream, *lpFindFileData)) {
        closedir(stream);
        return INVALID_HANDLE_VALUE;
    }
    return new ListingHandle{{HandleKind::Listing}, stream};
}

BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData)
{
    auto& listing = *static_cast<ListingHandle*>(hFindFile);
    return NextFittingName(listing.stream, *lpFindFileData) ? TRUE : FALSE;
}

BOOL WINAPI FindClose(HANDLE hFindFile)
{
    if (hFindFile == nullptr || hFindFile == INVALID_HANDLE_VALUE) {
        return FALSE;
    }
    auto* listing = static_cast<ListingHandle*>(hFindFile);
    closedir(listing->stream);
    delete listing;
    return TRUE;
}

// Opens a regular file. Access 0 is a probe: it needs no right to read (and
// so works like Windows' open without access); any other access is for
// reading, and is refused where the tool may not read the file. Fails for a
// missing file, a folder, and for pipes, sockets and devices.
// FILE_FLAG_BACKUP_SEMANTICS lets a probe open a folder too, as on Windows.
//
// The tool only ever reads a file's attributes through a handle, so a handle
// for reading is a path handle too, with the right to read asked of the
// kernel apart. A real open would be seen by every inotify watcher of the
// drop folder, the hold test's own open accounting among them: a like open
// or close not read yet swallows the next, so the tool's reading, taken
// while someone else reads the file, would leave an open counted that no
// close ever balances, and the file would look held long after all let it go.
HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD, LPSECURITY_ATTRIBUTES,
                          DWORD, DWORD dwFlagsAndAttributes, HANDLE)
{
    if (dwDesiredAccess != 0) {
        return OpenRegularFile(lpFileName, Asked::RightToRead);
    }
    return OpenRegularFile(lpFileName, (dwFlagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) != 0
                                           ? Asked::FileOrFolder
                                           : Asked::Probe);
}

// The device stands for the volume (its two halves folded into 32 bits), the
// inode for the file index, and the modification time for the last write. The
// time is only ever compared, so it keeps the file system's full nanoseconds
// rather than Windows' 100 ns steps.
BOOL WINAPI GetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION lpFileInformation)
{
    struct stat status {};
    if (fstat(static_cast<FileHandle*>(hFile)->fd, &status) != 0) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    const auto inode = static_cast<std::uint64_t>(status.st_ino);
    const auto size = static_cast<std::uint64_t>(status.st_size);
    const std::uint64_t written = Nanoseconds(status.st_mtim);
    NoteFileRead(FileKey{FoldedDevice(status.st_dev), inode}, size);
    *lpFileInformation = {};
    lpFileInformation->dwVolumeSerialNumber = FoldedDevice(status.st_dev);
    lpFileInformation->nFileIndexHigh = static_cast<DWORD>(inode >> 32);
    lpFileInformation->nFileIndexLow = static_cast<DWORD>(inode);
    lpFileInformation->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    lpFileInformation->nFileSizeLow = static_cast<DWORD>(size);
    lpFileInformation->ftLastWriteTime.dwHighDateTime = static_cast<DWORD>(written >> 32);
    lpFileInformation->ftLastWriteTime.dwLowDateTime = static_cast<DWORD>(written);
    return TRUE;
}

// The inode's change time (st_ctim) for the change time: every write, truncation,
// change of attributes or of links moves it on, and, unlike the modification
// time, no call sets it. Full nanoseconds, as for the last write. Only the
// basic information is offered; the tool asks for nothing else.
BOOL WINAPI GetFileInformationByHandleEx(HANDLE hFile,
                                         FILE_INFO_BY_HANDLE_CLASS FileInformationClass,
                                         LPVOID lpFileInformation, DWORD dwBufferSize)
{
    if (FileInformationClass != FileBasicInfo || dwBufferSize < sizeof(FILE_BASIC_INFO)) {
        SetLastErrorCode(EINVAL);
        return FALSE;
    }
    struct stat status {};
    if (fstat(static_cast<FileHandle*>(hFile)->fd, &status) != 0) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    auto* info = static_cast<FILE_BASIC_INFO*>(lpFileInformation);
    *info = {};
    info->ChangeTime.QuadPart = static_cast<std::int64_t>(Nanoseconds(status.st_ctim));
    return TRUE;
}

// A rename that never replaces what has the new name, as on Windows:
// renameat2 with RENAME_NOREPLACE, or, on a file system that lacks it, a hard
// link (which fails on a name that exists) and the old name's removal. Both
// decide in the kernel, so no file that lands meanwhile is ever overwritten.
// A name that exists gives ERROR_ALREADY_EXISTS, which the core tells apart.
BOOL RenameNoReplace(int fromFolder, const char* from, int toFolder, const char* to)
{
    if (renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0) {
        return TRUE;
    }
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
        if (linkat(fromFolder, from, toFolder, to, 0) == 0) {
            if (unlinkat(fromFolder, from, 0) == 0) {
                return TRUE;
            }
            const int error = errno;
            unlinkat(toFolder, to, 0);  // the file had both names: take back the new one
            errno = error;
        }
    }
    if (errno == EEXIST) {
        SetLastErrorCode(ERROR_ALREADY_EXISTS);
    } else {
        SetLastErrorFromErrno();
    }
    return FALSE;
}

BOOL WINAPI MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName)
{
    return RenameNoReplace(AT_FDCWD, lpExistingFileName, AT_FDCWD, lpNewFileName);
}

BOOL WINAPI DeleteFileA(LPCSTR lpFileName)
{
    if (unlink(lpFileName) != 0) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}

// A real pause of the whole time, unless a quit signal comes during it: the
// caller then asks IsQuitAsked and stops waiting, so that no wait of the tool
// (a quiet period of a minute, say) outlasts a quit. Once a quit was asked
// for before the pause, it is paused whole. Lines that wait for standard
// error go out meanwhile as it makes room, and the output of the jobs that
// run meanwhile is read.
void WINAPI Sleep(DWORD dwMilliseconds)
{
    const bool quitBefore = IsQuitAsked();
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwMilliseconds);
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || (!quitBefore && IsQuitAsked())) {
            return;
        }
        // poll passes over a descriptor of -1: then it only sleeps.
        std::array<pollfd, 2 + 2 * MostJobsAtOnce> fds{
            {{PendingStandardErrorFd(), POLLOUT, 0},
             {quitBefore ? -1 : QuitSignalFd(), POLLIN, 0}}};
        const std::size_t polled = AddJobFds(fds.data(), 2, false, nullptr);
        if (poll(fds.data(), polled, static_cast<int>(left.count())) > 0) {
            if (fds[0].revents != 0) {
                FlushStandardError();
            }
            ServiceJobFds(fds.data(), 2, polled);
        }
    }
}

// The monotonic clock in milliseconds: never set back, as the wall clock may be.
DWORD WINAPI GetTickCount()
{
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}
