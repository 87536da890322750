# nlohmann-json for the Windows cross build. The library is header-only, so Debian's headers
# serve the Windows build too; only they are made visible (a folder holding a link to them),
# never the rest of /usr/include, which belongs to Linux.
set(_tolvan_json_headers /usr/include/nlohmann)
if(NOT EXISTS ${_tolvan_json_headers}/json.hpp)
  set(nlohmann_json_FOUND FALSE)
  set(nlohmann_json_NOT_FOUND_MESSAGE "${_tolvan_json_headers}/json.hpp not found (nlohmann-json3-dev)")
  return()
endif()
set(_tolvan_json_include ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${_tolvan_json_include})
file(CREATE_LINK ${_tolvan_json_headers} ${_tolvan_json_include}/nlohmann SYMBOLIC)
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${_tolvan_json_include})
endif()
