// priority_class.exe FILE
// priority_class.exe --probe
//
// With FILE: the job of the priority tests. Writes the priority class of its
// own process (GetPriorityClass, in hexadecimal: "0x20" for normal) to FILE
// and ends with 0; 1 when FILE cannot be written.
//
// With --probe: tells whether this Wine gives a new process the priority
// class asked for in CreateProcessA's creation flags. Starts itself,
// suspended, with IDLE_PRIORITY_CLASS, reads the class of the new process and
// ends it. Ends with 0 when the class was given, 1 when not, 2 when it could
// not try.
#include <windows.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

int Record(const char* path)
{
    // Written under a temporary name and renamed into place, so the reader
    // on the other side never sees half of it.
    const std::string partial = std::string(path) + ".partial";
    std::FILE* file = std::fopen(partial.c_str(), "wb");
    if (file == nullptr) {
        return 1;
    }
    const auto priorityClass = static_cast<unsigned long>(GetPriorityClass(GetCurrentProcess()));
    const bool written = std::fprintf(file, "0x%lX\n", priorityClass) > 0;
    const bool closed = std::fclose(file) == 0;
    return written && closed && MoveFileA(partial.c_str(), path) != 0 ? 0 : 1;
}

int Probe()
{
    std::array<char, MAX_PATH> self{};
    if (GetModuleFileNameA(nullptr, self.data(), static_cast<DWORD>(self.size())) == 0) {
        return 2;
    }
    std::array<char, MAX_PATH + 2> commandLine{};
    commandLine[0] = '"';
    lstrcpynA(commandLine.data() + 1, self.data(), MAX_PATH);
    lstrcatA(commandLine.data(), "\"");
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                       IDLE_PRIORITY_CLASS | CREATE_SUSPENDED, nullptr, nullptr, &startup,
                       &process) == 0) {
        return 2;
    }
    const DWORD priorityClass = GetPriorityClass(process.hProcess);
    TerminateProcess(process.hProcess, 0);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return priorityClass == IDLE_PRIORITY_CLASS ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        return 2;
    }
    return std::strcmp(argv[1], "--probe") == 0 ? Probe() : Record(argv[1]);
}
