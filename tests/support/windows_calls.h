#pragma once

// The Windows operations that the platform interface declares, each with the
// library that has it on Windows: the simulated platform fails exactly these
// on request, and the Windows builds must import each from its library.
// A call added to the interface is added here, once, for both.

#include <string_view>

struct WindowsCall {
    std::string_view name;
    std::string_view library;
};

inline constexpr std::string_view Kernel32 = "KERNEL32.dll";
inline constexpr std::string_view User32 = "USER32.dll";

inline constexpr WindowsCall WindowsCalls[] = {
    {"FindFirstChangeNotificationA", Kernel32},
    {"FindNextChangeNotification", Kernel32},
    {"FindCloseChangeNotification", Kernel32},
    {"WaitForSingleObject", Kernel32},
    {"WaitForMultipleObjects", Kernel32},
    {"FindFirstFileA", Kernel32},
    {"FindNextFileA", Kernel32},
    {"FindClose", Kernel32},
    {"GetFullPathNameA", Kernel32},
    {"GetFileAttributesA", Kernel32},
    {"MoveFileA", Kernel32},
    {"CreateFileA", Kernel32},
    {"GetFileInformationByHandle", Kernel32},
    {"GetFileInformationByHandleEx", Kernel32},
    {"CloseHandle", Kernel32},
    {"DeleteFileA", Kernel32},
    {"Sleep", Kernel32},
    {"GetTickCount", Kernel32},
    {"CreateProcessA", Kernel32},
    {"GetExitCodeProcess", Kernel32},
    {"PeekMessageA", User32},
    {"GetMessageA", User32},
    {"MessageBoxA", User32},
    {"GetLastError", Kernel32},
    {"FormatMessageA", Kernel32},
    {"LocalFree", Kernel32},
};
