# What `cmake --install` puts in place under the prefix: the program, its manual page, the
# bash completion, and README and LICENSE as its documentation. CMake lists every file it
# installs in install_manifest.txt in the build folder; `make uninstall` reads it.
include(GNUInstallDirs)

install(TARGETS tolvan RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES doc/tolvan.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# bash-completion loads a command's completion on demand from a file named after it.
install(FILES completion/tolvan.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME tolvan)
install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tolvan)

# The Debian package of the same files.
include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
