# Removes the files that an install put in place, as its manifest lists them:
#   cmake -DMANIFEST=build/release/installed_files.txt -P cmake/uninstall.cmake
# (the list `make install` keeps), or after a plain `cmake --install`, with the DESTDIR
# that install had, since CMake's own manifest leaves it out:
#   DESTDIR=... cmake -DMANIFEST=build/release/install_manifest.txt -P cmake/uninstall.cmake
# Only listed files are removed. Of the folders: those the install made (-DFOLDERS=FILE,
# the list it wrote, install_folders.txt), deepest first, each once it is empty; and the
# documentation folder of our own, once it is empty. A folder that holds anything else
# stays. A listed file that is already gone is reported and passed over.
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

# The folders the install made, deepest first, each removed once nothing is left in it.
if(DEFINED FOLDERS AND EXISTS "${FOLDERS}")
  file(STRINGS "${FOLDERS}" made_folders)
  list(SORT made_folders ORDER DESCENDING)  # a folder sorts after its parent
  foreach(folder IN LISTS made_folders)
    if(IS_DIRECTORY "${folder}" AND NOT IS_SYMLINK "${folder}")
      file(GLOB left LIST_DIRECTORIES true "${folder}/*" "${folder}/.*")
      if(NOT left)
        message(STATUS "Removing folder: ${folder}")
        file(REMOVE_RECURSE "${folder}")
      endif()
    endif()
  endforeach()
endif()
