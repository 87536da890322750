# Cross build for 64-bit Windows with Debian's mingw-w64 (posix thread model, so that
# std::mutex and std::call_once are there). The runtime is linked statically: tolvan.exe
# needs no DLL beyond the ones every Windows system has.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TOLVAN_MINGW_PREFIX x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${TOLVAN_MINGW_PREFIX}-gcc-posix ${TOLVAN_MINGW_PREFIX}-gcc)
find_program(CMAKE_CXX_COMPILER NAMES ${TOLVAN_MINGW_PREFIX}-g++-posix ${TOLVAN_MINGW_PREFIX}-g++)
find_program(CMAKE_RC_COMPILER NAMES ${TOLVAN_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TOLVAN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The C99 printf family from the mingw runtime, not the system one: "%zu" works and every
# number is formatted exactly as on Linux.
set(CMAKE_CXX_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1")

# Header-only libraries from Debian that the Windows build shares (see the folder).
set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/mingw-w64)
