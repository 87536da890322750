# Removes the files that an install put in place, as its manifest lists them:
#   cmake -DMANIFEST=build/release/installed_files.txt -P cmake/uninstall.cmake
# (the list `make install` keeps), or after a plain `cmake --install`, with the DESTDIR
# that install had, since CMake's own manifest leaves it out:
#   DESTDIR=... cmake -DMANIFEST=build/release/install_manifest.txt -P cmake/uninstall.cmake
# Only listed files are removed; of the folders, only the documentation folder of our own,
# once it is empty. A listed file that is already gone is reported and passed over.
if(NOT DEFINED MANIFEST)
  message(FATAL_ERROR "uninstall: give the install manifest with -DMANIFEST=FILE")
endif()
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "uninstall: no install manifest at ${MANIFEST}; nothing was installed "
                      "from this build folder (run make install first)")
endif()

file(STRINGS "${MANIFEST}" installed_files)
foreach(listed IN LISTS installed_files)
  set(installed "$ENV{DESTDIR}${listed}")
  if(EXISTS "${installed}" OR IS_SYMLINK "${installed}")
    message(STATUS "Removing: ${installed}")
    file(REMOVE "${installed}")
    if(EXISTS "${installed}")
      message(FATAL_ERROR "uninstall: could not remove ${installed}")
    endif()
    get_filename_component(folder "${installed}" DIRECTORY)
    get_filename_component(folder_name "${folder}" NAME)
    get_filename_component(parent "${folder}" DIRECTORY)
    get_filename_component(parent_name "${parent}" NAME)
    if(folder_name STREQUAL "tolvan" AND parent_name STREQUAL "doc")
      file(GLOB left "${folder}/*")
      if(NOT left)
        file(REMOVE_RECURSE "${folder}")
      endif()
    endif()
  else()
    message(STATUS "Already gone: ${installed}")
  endif()
endforeach()
