# `make package` (cpack -G DEB in the build folder): Debian packages of what
# cmake/install.cmake installs, under /usr, one per install component: tolvan (the program
# and its documentation) and, where the library is built, libtolvan1 (the shared library)
# and libtolvan-dev (its headers, link and pkg-config file). Their dependencies are computed
# from the binaries by dpkg-shlibdeps (package dpkg-dev; CPack also needs the `file`
# command for it).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The TOLVAN authors")
set(CPACK_PACKAGE_CONTACT "The TOLVAN authors <tolvan@example.org>")
# Each package's description is its own, its first line the summary (CPack puts the
# project's summary before it when one is set, so none is).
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

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # PACKAGE_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The TOLVAN authors <tolvan@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tolvan)
set(CPACK_DEBIAN_TOLVAN_PACKAGE_NAME tolvan)
set(CPACK_DEBIAN_TOLVAN_DESCRIPTION "BIOS flash image component editor\n${CPACK_PACKAGE_DESCRIPTION}")
# The completion in share/bash-completion works once bash-completion is there.
set(CPACK_DEBIAN_TOLVAN_PACKAGE_RECOMMENDS bash-completion)
if(TARGET tolvan_shared)
  get_target_property(tolvan_soversion tolvan_shared SOVERSION)
  list(APPEND CPACK_COMPONENTS_ALL libtolvan dev)
  # The run-time package is named after the library's soname, as Debian names them.
  set(CPACK_DEBIAN_LIBTOLVAN_PACKAGE_NAME libtolvan${tolvan_soversion})
  set(CPACK_DEBIAN_LIBTOLVAN_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_LIBTOLVAN_DESCRIPTION
      "BIOS flash image components in memory (library)\n"
      "libtolvan works on one system BIOS flash image in memory: its components and\n"
      "facts, the check before flashing, extract, add, release, the checksum finish,\n"
      "with the write guard of the tolvan program. This package holds the shared\n"
      "library.")
  string(JOIN "" CPACK_DEBIAN_LIBTOLVAN_DESCRIPTION ${CPACK_DEBIAN_LIBTOLVAN_DESCRIPTION})
  # Its shlibs file (made for a package with a shared library only), and ldconfig run by a
  # trigger when it is installed or removed.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_LIBTOLVAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
  set(CPACK_DEBIAN_DEV_PACKAGE_NAME libtolvan-dev)
  set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
      "libtolvan${tolvan_soversion} (= ${PROJECT_VERSION})")
  set(CPACK_DEBIAN_DEV_DESCRIPTION
      "BIOS flash image components in memory (development files)\n"
      "libtolvan works on one system BIOS flash image in memory: its components and\n"
      "facts, the check before flashing, extract, add, release, the checksum finish,\n"
      "with the write guard of the tolvan program. This package holds the C and C++\n"
      "headers, the link to the library and its pkg-config file.")
  string(JOIN "" CPACK_DEBIAN_DEV_DESCRIPTION ${CPACK_DEBIAN_DEV_DESCRIPTION})
endif()

# Debian's habits for the staged files: compressed man page and changelog, copyright file.
set(CPACK_TOLVAN_CHANGELOG ${CMAKE_CURRENT_SOURCE_DIR}/doc/changelog)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package_staging.cmake)

# The Python module is a package of its own (scripts/package_python.sh).

include(CPack)
