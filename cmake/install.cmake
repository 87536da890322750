# What `cmake --install` puts in place under the prefix: the program, its manual page, the
# bash completion, and README and LICENSE as its documentation. CMake lists every file it
# installs in install_manifest.txt in the build folder; `make uninstall` reads it.
include(GNUInstallDirs)
# Everything but the Python module is the component "tolvan" (the tolvan package); the
# module is the component "python" (the python3-tolvan package, scripts/package_python.sh).
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME tolvan)

install(TARGETS tolvan RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES doc/tolvan.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# bash-completion loads a command's completion on demand from a file named after it.
install(FILES completion/tolvan.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME tolvan)
install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tolvan)

# libtolvan with its headers and pkg-config file, where it is built (not for Windows).
if(TARGET tolvan_shared)
  install(TARGETS tolvan_shared LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES include/tolvan/tolvan.h include/tolvan/tolvan.hpp
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tolvan)
  install(FILES ${PROJECT_BINARY_DIR}/tolvan.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endif()
# The Python module and its stubs in Debian's path for Python 3 packages under the prefix
# (/usr/lib/python3/dist-packages for the prefix /usr).
set(TOLVAN_PYTHON_INSTALL_DIR lib/python3/dist-packages
    CACHE STRING "Where the Python module goes, under the prefix")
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
