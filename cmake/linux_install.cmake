# What `cmake --install` puts in place on Linux, and the .deb that CPack makes
# of it: the tool, its man page, the systemd template unit with an example
# instance conf in /etc/skorvel, the service's user (sysusers.d), and README,
# the docs it links to, LICENSE and the changelog under share/doc.
include(GNUInstallDirs)


# Man pages and the changelog go in gzipped (-n: no name or time stamp, so
# the package builds the same every time).
set(skorvel_gzipped)
foreach(source packaging/skorvel.1 packaging/changelog)
  get_filename_component(name ${source} NAME)
  add_custom_command(OUTPUT ${name}.gz
    COMMAND gzip -9nc ${CMAKE_CURRENT_SOURCE_DIR}/${source} > ${name}.gz
    DEPENDS ${source} VERBATIM)
  list(APPEND skorvel_gzipped ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
endforeach()
add_custom_target(skorvel_docs ALL DEPENDS ${skorvel_gzipped})

set(skorvel_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/skorvel)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/skorvel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The unit belongs where systemd looks for a package's units: lib/systemd/system
# under the prefix (/usr/lib/systemd/system for the .deb). It names the
# installed binary, so it is written at install time, when the prefix is
# known (cmake --install --prefix, or /usr under CPack).
install(CODE "
  set(SKORVEL_INSTALLED_BINARY \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/skorvel\")
  set(unit \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system/skorvel@.service\")
  message(STATUS \"Installing: \${unit}\")
  configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/packaging/skorvel@.service.in\" \"\${unit}\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${unit}\")
")
# The service's user, made by systemd-sysusers where the system has it (the
# .deb's postinst falls back to adduser or useradd).
install(FILES packaging/sysusers.conf DESTINATION lib/sysusers.d RENAME skorvel.conf)
# The example instance, ready to start, in /etc/skorvel: /etc itself under the
# prefix /usr (the .deb), else PREFIX/etc, so that an install into a prefix
# of one's own never writes to the system's /etc. A copy stays under
# share/doc, the pristine one to make further instances from.
install(CODE "
  if(\"\${CMAKE_INSTALL_PREFIX}\" STREQUAL \"/usr\")
    set(sysconf /etc)
  else()
    set(sysconf \"\${CMAKE_INSTALL_PREFIX}/etc\")
  endif()
  file(INSTALL \"${CMAKE_CURRENT_SOURCE_DIR}/packaging/example.conf\"
    DESTINATION \"\${sysconf}/skorvel\")
")
install(FILES packaging/example.conf README.md LICENSE DESTINATION ${skorvel_doc_dir})
# Beside the README, so that its links to docs/ hold in the installed copy.
install(FILES docs/operations.md docs/readiness.md docs/windows.md docs/developing.md
  DESTINATION ${skorvel_doc_dir}/docs)
# Debian's names for the licence and the changelog of a native package.
install(FILES LICENSE DESTINATION ${skorvel_doc_dir} RENAME copyright)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${skorvel_doc_dir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME skorvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The Skorvel developers <skorvel@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "run a program on each file dropped into a folder")
set(CPACK_PACKAGE_DESCRIPTION
  "Skorvel watches a drop folder and runs a program on each file that lands in\nit, once the file's writer has closed it, one job at a time. The file is\ndeleted when its job succeeds and kept with a notice when it fails.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # skorvel_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # the library dependencies, found by dpkg-shlibdeps
# The example instance runs ImageMagick.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS imagemagick)
# The maintainer scripts make the user skorvel and /srv/skorvel; the example
# in /etc/skorvel is a conffile, so that an operator's edits survive upgrades.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_SOURCE_DIR}/packaging/deb/postinst
  ${CMAKE_CURRENT_SOURCE_DIR}/packaging/deb/prerm
  ${CMAKE_CURRENT_SOURCE_DIR}/packaging/deb/postrm
  ${CMAKE_CURRENT_SOURCE_DIR}/packaging/deb/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
