# Run by cpack on the staged files, before the Debian package is made from them: Debian
# keeps manual pages and the changelog compressed (gzip -9n, so the package's bytes do not
# depend on the time it was made) and the licence of a package as share/doc/NAME/copyright.
set(stage "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(page "${stage}/share/man/man1/tolvan.1")
if(NOT EXISTS "${page}")
  message(FATAL_ERROR "package: no man page staged at ${page}")
endif()
set(changelog "${stage}/share/doc/tolvan/changelog")
if(NOT EXISTS "${changelog}")
  message(FATAL_ERROR "package: no changelog staged at ${changelog}")
endif()
find_program(GZIP gzip REQUIRED)
foreach(file IN ITEMS "${page}" "${changelog}")
  execute_process(COMMAND "${GZIP}" -9nf "${file}" RESULT_VARIABLE gzip_status)
  if(NOT gzip_status EQUAL 0)
    message(FATAL_ERROR "package: gzip of ${file} failed")
  endif()
endforeach()
configure_file("${stage}/share/doc/tolvan/LICENSE" "${stage}/share/doc/tolvan/copyright" COPYONLY)

# As Debian strips a packaged program: the compiler's notes (.comment, .note) go as well.
find_program(STRIP strip)
if(STRIP)
  execute_process(COMMAND "${STRIP}" --remove-section=.comment --remove-section=.note
                          "${stage}/bin/tolvan" RESULT_VARIABLE strip_status)
  if(NOT strip_status EQUAL 0)
    message(FATAL_ERROR "package: strip of the program failed")
  endif()
endif()

# The licence is the copyright file there; a second copy is no use in the package.
file(REMOVE "${stage}/share/doc/tolvan/LICENSE")

# What lintian says of the package and is kept on purpose (README: Packaging).
file(WRITE "${stage}/share/lintian/overrides/tolvan"
     "# The usage text and a message of the DOS interface are kept byte for byte as the tool\n"
     "# has always printed them, words and all.\n"
     "tolvan: spelling-error-in-binary informations information [usr/bin/tolvan]\n"
     "tolvan: spelling-error-in-binary unknow unknown [usr/bin/tolvan]\n")
