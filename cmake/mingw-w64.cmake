# Cross-builds nibl for 64-bit Windows with mingw-w64 and runs what the
# build and the tests start through Wine:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The posix thread model: std::thread and std::mutex, which the tests use.
set(NIBL_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${NIBL_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NIBL_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${NIBL_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${NIBL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Wine runs the programs, quietly, in a prefix of the build tree's own so
# that no user's Wine setup is touched. The prefix must be made and Wine's
# services started before the tests run (see README).
set(NIBL_WINE /usr/lib/wine/wine64 CACHE FILEPATH "Wine, to run Windows programs")
set(NIBL_WINEPREFIX "${CMAKE_BINARY_DIR}/wine" CACHE PATH "Wine prefix for the tests")
set(CMAKE_CROSSCOMPILING_EMULATOR
    env WINEDEBUG=-all WINEPREFIX=${NIBL_WINEPREFIX} ${NIBL_WINE})
