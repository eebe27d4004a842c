# The Linux tool: the core over the POSIX platform layer, with slash paths.

add_library(skorvel_slash_paths STATIC src/unix/path_conventions.cpp)
target_include_directories(skorvel_slash_paths PUBLIC src)
target_link_libraries(skorvel_slash_paths PRIVATE skorvel_warnings)

# The full path of a folder, pure text work on its own for the same reason.
add_library(skorvel_posix_full_path STATIC src/unix/full_path.cpp)
target_include_directories(skorvel_posix_full_path PUBLIC src)
target_link_libraries(skorvel_posix_full_path PRIVATE skorvel_warnings)

# The backlog of standard error, pure storage on its own so that tests can
# drive it with a writer of their own.
add_library(skorvel_posix_line_backlog STATIC src/unix/line_backlog.cpp)
target_include_directories(skorvel_posix_line_backlog PUBLIC src)
target_link_libraries(skorvel_posix_line_backlog PRIVATE skorvel_warnings)

# The Windows operations on Linux, without the entry, so that tests can call them.
add_library(skorvel_posix_layer STATIC
  src/unix/errors.cpp
  src/unix/file_free.cpp
  src/unix/files.cpp
  src/unix/folder_lock.cpp
  src/unix/handles.cpp
  src/unix/job_output.cpp
  src/unix/find_program.cpp
  src/unix/first_reads.cpp
  src/unix/job_child.cpp
  src/unix/job_environment.cpp
  src/unix/job_stop.cpp
  src/unix/job_table.cpp
  src/unix/job_waits.cpp
  src/unix/log_lines.cpp
  src/unix/messages.cpp
  src/unix/move_into_folder.cpp
  src/unix/notice_text.cpp
  src/unix/notices_in_tree.cpp
  src/unix/notification.cpp
  src/unix/open_accounting.cpp
  src/unix/output_tail.cpp
  src/unix/polling.cpp
  src/unix/processes.cpp
  src/unix/quit_signals.cpp
  src/unix/quiet_files.cpp
  src/unix/readiness.cpp
  src/unix/service_notify.cpp
  src/unix/log_record.cpp
  src/unix/tree_scan.cpp
  src/unix/write_all.cpp
  src/unix/writer_scan.cpp
)
target_include_directories(skorvel_posix_layer PUBLIC src)
target_link_libraries(skorvel_posix_layer PUBLIC skorvel_posix_full_path
  skorvel_posix_line_backlog PRIVATE skorvel_warnings)

# The Linux tool's front: its options, start checks, run and job lines and
# the watching line, over the core and the POSIX layer. A library without
# the entry, so that tests can call its parts.
# The journal is an SQLite database: Debian's libsqlite3, never a copy.
find_package(SQLite3 REQUIRED)
add_library(skorvel_linux_front STATIC
  src/linux/failed_dir.cpp
  src/linux/file_gauges.cpp
  src/linux/job_lines.cpp
  src/linux/job_words.cpp
  src/linux/journal.cpp
  src/linux/journal_place.cpp
  src/linux/metrics_file.cpp
  src/linux/metrics_text.cpp
  src/linux/options.cpp
  src/linux/queue_state.cpp
  src/linux/run_lines.cpp
  src/linux/start.cpp
  src/linux/status_command.cpp
  src/linux/status_text.cpp
  src/linux/usage_text.cpp
  src/linux/watch_ready.cpp
)
target_include_directories(skorvel_linux_front PUBLIC src)
target_link_libraries(skorvel_linux_front PUBLIC skorvel_core skorvel_posix_layer
  SQLite::SQLite3 PRIVATE skorvel_warnings)

# The front calls the core, and the core calls what the front and the layer
# answer for the platform (the job reports, the watch announced): one group,
# read until nothing is left unresolved.
add_executable(skorvel src/linux/main.cpp)
target_link_libraries(skorvel PRIVATE
  "$<LINK_GROUP:RESCAN,skorvel_linux_front,skorvel_core,skorvel_posix_layer>"
  skorvel_slash_paths skorvel_warnings)
target_compile_definitions(skorvel PRIVATE SKORVEL_VERSION="${PROJECT_VERSION}")

install(TARGETS skorvel RUNTIME DESTINATION bin)

# The benchmark program: built with the tests, never run by them.
if(BUILD_TESTING AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/bench/CMakeLists.txt)
  add_subdirectory(bench)
endif()

include(cmake/linux_install.cmake)
