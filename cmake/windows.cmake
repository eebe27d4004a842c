# Skorvel.exe: the core over the system's own KERNEL32 and USER32, with no
# layer between them. A GUI-subsystem program (no console window) entered at
# WinMain, which the core defines.
#
# The runtime is linked in statically (libgcc, libstdc++, winpthread), so the
# .exe runs on a bare Windows with nothing beside it.

# Our own entry hands WinMain its command line cut as the Microsoft C runtime
# cuts it (MinGW's start-up code cuts a quoted program name differently).
# Where a change was, and what is recorded of each job, the simulated
# platform answers for itself (as the Linux tool does); the Windows answers
# make no call.
add_executable(Skorvel WIN32 src/win/entry.cpp src/win/changes_below.cpp
  src/win/job_reports.cpp)
target_link_libraries(Skorvel PRIVATE skorvel_core skorvel_windows_seam skorvel_backslash_paths
  skorvel_warnings)
target_link_options(Skorvel PRIVATE -static -static-libgcc -static-libstdc++)
include(${CMAKE_CURRENT_LIST_DIR}/windows_release.cmake)

# The Windows programs that the end-to-end tests under Wine run beside the
# tool. The tests themselves run on Linux (tests/wine), in the native build.
if(BUILD_TESTING)
  add_subdirectory(tests/wine/helpers)
endif()
