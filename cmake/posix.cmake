# The Linux tool: the core over the POSIX platform layer, with slash paths.

add_library(skorvel_slash_paths STATIC src/platform/separator_slash.cpp)
target_include_directories(skorvel_slash_paths PUBLIC src)
target_link_libraries(skorvel_slash_paths PRIVATE skorvel_warnings)

# The Windows command-line transforms, on their own so that tests can table them.
# It reads the fields back with the core's token reader and tries the template
# with the core's expansion.
add_library(skorvel_posix_command_line STATIC src/platform/posix_command_line.cpp
  src/platform/posix_template_words.cpp)
target_include_directories(skorvel_posix_command_line PUBLIC src)
target_link_libraries(skorvel_posix_command_line PUBLIC skorvel_core PRIVATE skorvel_warnings)

# The full path of a folder, pure text work on its own for the same reason.
add_library(skorvel_posix_full_path STATIC src/platform/posix_full_path.cpp)
target_include_directories(skorvel_posix_full_path PUBLIC src)
target_link_libraries(skorvel_posix_full_path PRIVATE skorvel_warnings)

# The backlog of standard error, pure storage on its own so that tests can
# drive it with a writer of their own.
add_library(skorvel_posix_line_backlog STATIC src/platform/posix_line_backlog.cpp)
target_include_directories(skorvel_posix_line_backlog PUBLIC src)
target_link_libraries(skorvel_posix_line_backlog PRIVATE skorvel_warnings)

# The Windows operations on Linux, without the entry, so that tests can call them.
add_library(skorvel_posix_layer STATIC
  src/platform/posix_errors.cpp
  src/platform/posix_files.cpp
  src/platform/posix_folder_lock.cpp
  src/platform/posix_handles.cpp
  src/platform/posix_job_log.cpp
  src/platform/posix_job_stop.cpp
  src/platform/posix_log_lines.cpp
  src/platform/posix_messages.cpp
  src/platform/posix_notice_text.cpp
  src/platform/posix_notices_in_tree.cpp
  src/platform/posix_notification.cpp
  src/platform/posix_open_accounting.cpp
  src/platform/posix_options.cpp
  src/platform/posix_polling.cpp
  src/platform/posix_processes.cpp
  src/platform/posix_rename_in_place.cpp
  src/platform/posix_service_notify.cpp
  src/platform/posix_standard_error.cpp
  src/platform/posix_tree_scan.cpp
  src/platform/posix_watch_ready.cpp
  src/platform/posix_writer_scan.cpp
)
target_include_directories(skorvel_posix_layer PUBLIC src)
target_link_libraries(skorvel_posix_layer PUBLIC skorvel_posix_command_line
  skorvel_posix_full_path skorvel_posix_line_backlog PRIVATE skorvel_warnings)

add_executable(skorvel src/platform/posix_main.cpp src/platform/posix_start.cpp)
target_link_libraries(skorvel PRIVATE skorvel_core skorvel_posix_layer skorvel_slash_paths
  skorvel_warnings)
target_compile_definitions(skorvel PRIVATE SKORVEL_VERSION="${PROJECT_VERSION}")

install(TARGETS skorvel RUNTIME DESTINATION bin)

# The benchmark program: built with the tests, never run by them.
if(BUILD_TESTING AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/bench/CMakeLists.txt)
  add_subdirectory(bench)
endif()

include(cmake/linux_install.cmake)
