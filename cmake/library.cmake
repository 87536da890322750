# libtolvan: the api layer (src/api/, above cli, whose write guard it uses) as a static
# library for the Python module and the tests, and the same sources as libtolvan.so.1 with
# a pkg-config file. The api layer is kept out of TOLVAN_CORE_SOURCES (the fuzz targets').
set(tolvan_core_sources ${TOLVAN_CORE_SOURCES})
tolvan_layer(api cli)
set(TOLVAN_CORE_SOURCES ${tolvan_core_sources})
target_include_directories(tolvan_api PUBLIC ${PROJECT_SOURCE_DIR}/include)
target_compile_definitions(tolvan_api PRIVATE TOLVAN_VERSION="${PROJECT_VERSION}")

get_target_property(tolvan_api_sources tolvan_api SOURCES)
add_library(tolvan_shared SHARED ${tolvan_api_sources})
target_include_directories(tolvan_shared PUBLIC ${PROJECT_SOURCE_DIR}/include
                           PRIVATE ${PROJECT_BINARY_DIR}/layers/api)
target_compile_definitions(tolvan_shared PRIVATE TOLVAN_VERSION="${PROJECT_VERSION}")
target_link_libraries(tolvan_shared PRIVATE tolvan_cli)
set_target_properties(tolvan_shared PROPERTIES OUTPUT_NAME tolvan VERSION ${PROJECT_VERSION}
                                               SOVERSION 1)
# The pkg-config file finds the prefix from where it lies, so that an install under any
# prefix (make install PREFIX=...) gives the right paths.
include(GNUInstallDirs)
file(RELATIVE_PATH TOLVAN_PC_TO_PREFIX "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
configure_file(${CMAKE_CURRENT_LIST_DIR}/tolvan.pc.in ${PROJECT_BINARY_DIR}/tolvan.pc @ONLY)
