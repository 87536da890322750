# Run by cpack on the staged files, before the Debian package is made from them: Debian
# keeps manual pages compressed (gzip -9n, so the package's bytes do not depend on the
# time it was made) and the licence of a package as share/doc/NAME/copyright.
set(stage "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(page "${stage}/share/man/man1/tolvan.1")
if(NOT EXISTS "${page}")
  message(FATAL_ERROR "package: no man page staged at ${page}")
endif()
find_program(GZIP gzip REQUIRED)
execute_process(COMMAND "${GZIP}" -9nf "${page}" RESULT_VARIABLE gzip_status)
if(NOT gzip_status EQUAL 0)
  message(FATAL_ERROR "package: gzip of the man page failed")
endif()
configure_file("${stage}/share/doc/tolvan/LICENSE" "${stage}/share/doc/tolvan/copyright" COPYONLY)
