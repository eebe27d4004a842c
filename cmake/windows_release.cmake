# What makes Skorvel.exe a release: its version resource and application
# manifest (compiled by MinGW's windres), a stripped Release build, and the
# installation and zip package of the .exe with its READMEs and LICENSE.

enable_language(RC)
set(SKORVEL_COPYRIGHT "Copyright (c) 2026 the Skorvel developers. MIT License.")
set(SKORVEL_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/Skorvel.exe.manifest)
configure_file(src/win/skorvel.exe.manifest.in ${SKORVEL_MANIFEST} @ONLY)
configure_file(src/win/skorvel.rc.in ${CMAKE_CURRENT_BINARY_DIR}/skorvel.rc @ONLY)
target_sources(Skorvel PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/skorvel.rc)
# windres reads the manifest when it compiles the resources.
set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/skorvel.rc APPEND PROPERTY OBJECT_DEPENDS
  ${SKORVEL_MANIFEST})

# No symbols and no debug sections in what is shipped.
target_link_options(Skorvel PRIVATE $<$<CONFIG:Release,MinSizeRel>:-s>)

# The zip holds one folder, skorvel-VERSION-win32 (or -win64), with these:
# README.txt is the short read for Windows users (plain text, which Notepad
# opens at a double click), README.md the manual, with the docs it links to.
configure_file(packaging/windows/README.txt.in ${CMAKE_CURRENT_BINARY_DIR}/README.txt @ONLY)
install(TARGETS Skorvel RUNTIME DESTINATION .)
install(FILES README.md LICENSE ${CMAKE_CURRENT_BINARY_DIR}/README.txt DESTINATION .)
# docs/windows.md shows the picture; the README links to the docs.
install(FILES docs/error-notice.png docs/windows.md docs/operations.md docs/readiness.md
  docs/developing.md DESTINATION docs)

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(windows_flavour win32)
else()
  set(windows_flavour win64)
endif()
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME skorvel)
set(CPACK_PACKAGE_VENDOR "the Skorvel developers")
set(CPACK_PACKAGE_FILE_NAME skorvel-${PROJECT_VERSION}-${windows_flavour})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
include(CPack)
