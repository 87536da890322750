# `make package` (cpack -G DEB in the build folder): a Debian package of what
# cmake/install.cmake installs, under /usr. Its dependencies are computed from the binary
# by dpkg-shlibdeps (package dpkg-dev; CPack also needs the `file` command for it).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The TOLVAN authors")
set(CPACK_PACKAGE_CONTACT "The TOLVAN authors <tolvan@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "BIOS flash image component editor")
# Lines of at most 79 characters: the control file puts a blank before each, and Debian
# keeps a description within 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
    "TOLVAN edits one system BIOS flash image at a time: it lists the components\n"
    "in the image's compressed area (option ROMs, logos, CPU micro code, ACPI\n"
    "tables, fonts, OEM code, groups), adds, replaces, releases and extracts them,\n"
    "writes a VGA ROM into the boot block and keeps the image's checksums right.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The packaged binary carries no debug symbols.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # tolvan_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The TOLVAN authors <tolvan@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The completion in share/bash-completion works once bash-completion is there.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)

# Debian's habits for the staged files: compressed man page and changelog, copyright file.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package_staging.cmake)

# The tolvan package holds the component "tolvan"; the Python module is a package of its own.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};tolvan;tolvan;/")

include(CPack)
