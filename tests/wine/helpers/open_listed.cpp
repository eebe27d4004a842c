// open_listed.exe PATTERN
//
// Lists PATTERN (a folder and a wildcard) and opens the first name that the
// listing gives, as Skorvel would: the folder, a backslash and that name.
// Ends with 0 when the open succeeded, otherwise with its last error
// (ERROR_INVALID_NAME, 123, for a name that the listing could only give with
// a ? for characters outside the code page); 254 when nothing was listed.
#include <windows.h>

#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        return 255;
    }
    WIN32_FIND_DATAA entry;
    const HANDLE listing = FindFirstFileA(argv[1], &entry);
    if (listing == INVALID_HANDLE_VALUE) {
        return 254;
    }
    FindClose(listing);
    std::string path = argv[1];
    path = path.substr(0, path.rfind('\\') + 1) + entry.cFileName;
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return static_cast<int>(GetLastError());
    }
    CloseHandle(file);
    return 0;
}
