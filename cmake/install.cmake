# What `cmake --install` puts in place under the prefix: the program, its manual page, the
# bash completion, and README, LICENSE, the changelog and the JSON Schemas of its documents
# as its documentation. CMake lists every file it installs in install_manifest.txt in the
# build folder; `make uninstall` reads it.
include(GNUInstallDirs)
# The program and its documentation are the component "tolvan" (the tolvan package); the
# shared library is "libtolvan" (libtolvan1), its headers, link and pkg-config file "dev"
# (libtolvan-dev); the Python module is "python" (the python3-tolvan package,
# scripts/package_python.sh).
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME tolvan)
set(TOLVAN_PYTHON_INSTALL_DIR lib/python3/dist-packages
    CACHE STRING "Where the Python module goes, under the prefix")

# First of all, the folders this install is about to make (those of its files that do not
# exist yet, up to the first that does), in install_folders.txt in the build folder, with
# the DESTDIR they have: `make uninstall` removes them again once they are empty, and no
# folder that was there before.
set(tolvan_install_folders
    "${CMAKE_INSTALL_BINDIR}" "${CMAKE_INSTALL_MANDIR}/man1"
    "${CMAKE_INSTALL_DATADIR}/bash-completion/completions"
    "${CMAKE_INSTALL_DATADIR}/doc/tolvan/schemas")
if(TARGET tolvan_shared)
  list(APPEND tolvan_install_folders "${CMAKE_INSTALL_LIBDIR}/pkgconfig"
       "${CMAKE_INSTALL_INCLUDEDIR}/tolvan")
endif()
if(TARGET tolvan_python)
  list(APPEND tolvan_install_folders "${TOLVAN_PYTHON_INSTALL_DIR}")
endif()
install(CODE "
  set(made \"\")
  foreach(relative IN ITEMS ${tolvan_install_folders})
    set(folder \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${relative}\")
    while(NOT EXISTS \"\${folder}\" AND NOT folder STREQUAL \"/\" AND NOT folder STREQUAL \"\")
      list(APPEND made \"\${folder}\")
      get_filename_component(folder \"\${folder}\" DIRECTORY)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES made)
  string(REPLACE \";\" \"\\n\" made \"\${made}\")
  file(WRITE \"${CMAKE_BINARY_DIR}/install_folders.txt\" \"\${made}\")
")

install(TARGETS tolvan RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES doc/tolvan.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# bash-completion loads a command's completion on demand from a file named after it.
install(FILES completion/tolvan.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME tolvan)
install(FILES README.md LICENSE doc/changelog DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tolvan)
file(GLOB tolvan_schemas CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/doc/schemas/*.schema.json)
install(FILES ${tolvan_schemas} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tolvan/schemas)

# libtolvan with its headers and pkg-config file, where it is built (not for Windows).
if(TARGET tolvan_shared)
  install(TARGETS tolvan_shared LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libtolvan
          NAMELINK_COMPONENT dev)
  install(FILES include/tolvan/tolvan.h include/tolvan/tolvan.hpp
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tolvan COMPONENT dev)
  install(FILES ${PROJECT_BINARY_DIR}/tolvan.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
          COMPONENT dev)
endif()
# The Python module and its stubs in Debian's path for Python 3 packages under the prefix
# (/usr/lib/python3/dist-packages for the prefix /usr).
if(TARGET tolvan_python)
  install(TARGETS tolvan_python LIBRARY DESTINATION ${TOLVAN_PYTHON_INSTALL_DIR} COMPONENT python)
  install(FILES python/tolvan.pyi DESTINATION ${TOLVAN_PYTHON_INSTALL_DIR} COMPONENT python)
endif()

# What `make install` builds: the program and, where they are built, the library and module.
add_custom_target(tolvan_installed DEPENDS tolvan)
foreach(target tolvan_shared tolvan_python)
  if(TARGET ${target})
    add_dependencies(tolvan_installed ${target})
  endif()
endforeach()

# The Debian package of the same files.
include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
