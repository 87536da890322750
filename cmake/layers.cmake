# tolvan_layer(NAME [BELOW...]): the library tolvan_NAME from src/NAME/, linked to the
# layers it may use. Its headers are reached as "NAME/header.h" through
# <build>/layers/NAME/NAME, a link to src/NAME, so that only the layers a library links are
# on its include path. A header-only folder becomes an interface library.
set(TOLVAN_CORE_SOURCES "")

function(tolvan_layer name)
  set(root "${PROJECT_BINARY_DIR}/layers/${name}")
  file(MAKE_DIRECTORY "${root}")
  if(NOT EXISTS "${root}/${name}")
    file(CREATE_LINK "${PROJECT_SOURCE_DIR}/src/${name}" "${root}/${name}" SYMBOLIC)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/${name}/*.cpp")
  # The platform layer has one implementation per system: *_posix.cpp or *_win32.cpp.
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER sources EXCLUDE REGEX "_win32\\.cpp$")
  endif()
  set(below "")
  foreach(layer IN LISTS ARGN)
    list(APPEND below tolvan_${layer})
  endforeach()
  if(sources)
    add_library(tolvan_${name} STATIC ${sources})
    target_include_directories(tolvan_${name} PUBLIC "${root}")
    target_link_libraries(tolvan_${name} PUBLIC ${below})
  else()
    add_library(tolvan_${name} INTERFACE)
    target_include_directories(tolvan_${name} INTERFACE "${root}")
    target_link_libraries(tolvan_${name} INTERFACE ${below})
  endif()
  set(TOLVAN_CORE_SOURCES ${TOLVAN_CORE_SOURCES} ${sources} PARENT_SCOPE)
endfunction()
