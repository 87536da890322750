# Run by cpack on the staged files, before the Debian packages are made from them, once for
# all of them (each component's files lie in a folder of its own). Debian keeps manual pages
# and changelogs compressed (gzip -9n, so the package's bytes do not depend on the time it
# was made), the licence of a package as share/doc/PACKAGE/copyright, and the programs and
# libraries stripped of the compiler's notes.
set(top "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
find_program(GZIP gzip REQUIRED)
find_program(STRIP strip)

function(compress file)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "package: nothing staged at ${file}")
  endif()
  execute_process(COMMAND "${GZIP}" -9nf "${file}" RESULT_VARIABLE gzip_status)
  if(NOT gzip_status EQUAL 0)
    message(FATAL_ERROR "package: gzip of ${file} failed")
  endif()
endfunction()

function(strip_notes file)
  if(STRIP)
    execute_process(COMMAND "${STRIP}" --remove-section=.comment --remove-section=.note "${file}"
                    RESULT_VARIABLE strip_status)
    if(NOT strip_status EQUAL 0)
      message(FATAL_ERROR "package: strip of ${file} failed")
    endif()
  endif()
endfunction()

# Every package: its copyright file and the changelog, in share/doc/PACKAGE.
function(package_documents stage package)
  set(doc "${stage}/share/doc/${package}")
  file(MAKE_DIRECTORY "${doc}")
  configure_file("${CPACK_RESOURCE_FILE_LICENSE}" "${doc}/copyright" COPYONLY)
  if(NOT EXISTS "${doc}/changelog")
    configure_file("${CPACK_TOLVAN_CHANGELOG}" "${doc}/changelog" COPYONLY)
  endif()
  compress("${doc}/changelog")
endfunction()

# The program's package.
set(stage "${top}/tolvan${CPACK_PACKAGING_INSTALL_PREFIX}")
compress("${stage}/share/man/man1/tolvan.1")
package_documents("${stage}" tolvan)
# The licence is the copyright file there; a second copy is no use in the package.
file(REMOVE "${stage}/share/doc/tolvan/LICENSE")
strip_notes("${stage}/bin/tolvan")
# What lintian says of the package and is kept on purpose (README: Install).
file(WRITE "${stage}/share/lintian/overrides/tolvan"
     "# The usage text and a message of the DOS interface are kept byte for byte as the tool\n"
     "# has always printed them, words and all.\n"
     "tolvan: spelling-error-in-binary informations information [usr/bin/tolvan]\n"
     "tolvan: spelling-error-in-binary unknow unknown [usr/bin/tolvan]\n")

# The library's packages, where it is built.
if(EXISTS "${top}/libtolvan")
  set(stage "${top}/libtolvan${CPACK_PACKAGING_INSTALL_PREFIX}")
  package_documents("${stage}" "${CPACK_DEBIAN_LIBTOLVAN_PACKAGE_NAME}")
  file(GLOB libraries "${stage}/lib/libtolvan.so.*.*")
  foreach(library IN LISTS libraries)
    strip_notes("${library}")
  endforeach()
  package_documents("${top}/dev${CPACK_PACKAGING_INSTALL_PREFIX}" "${CPACK_DEBIAN_DEV_PACKAGE_NAME}")
endif()
