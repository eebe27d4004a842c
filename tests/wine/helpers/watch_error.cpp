// watch_error.exe FOLDER OUTPUT
//
// Tries to watch FOLDER for changes as the tool does and, when that fails,
// writes the system's text for the error (as FormatMessageA gives it for the
// system's default language) to OUTPUT. Ends with the error's code, or 0
// when FOLDER can be watched (nothing is written then), or 255 when OUTPUT
// cannot be written.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        return 255;
    }
    const HANDLE watch = FindFirstChangeNotificationA(
        argv[1], TRUE, FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE);
    if (watch != INVALID_HANDLE_VALUE) {
        FindCloseChangeNotification(watch);
        return 0;
    }
    const DWORD code = GetLastError();
    LPSTR text = nullptr;
    if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, code,
                       MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&text), 0,
                       nullptr) == 0) {
        return 255;
    }
    // Written under a temporary name and renamed into place, so the reader on
    // the other side never sees half of it.
    const std::string partial = std::string(argv[2]) + ".partial";
    std::FILE* file = std::fopen(partial.c_str(), "wb");
    const bool written = file != nullptr && std::fwrite(text, 1, std::strlen(text), file) > 0;
    const bool closed = file != nullptr && std::fclose(file) == 0;
    LocalFree(text);
    if (!written || !closed ||
        MoveFileExA(partial.c_str(), argv[2], MOVEFILE_REPLACE_EXISTING) == 0) {
        return 255;
    }
    return static_cast<int>(code);
}
