# Cross build for 64-bit Windows with MinGW-w64 (Debian's posix-thread compilers).
# Test programs run under Wine, so ctest and gtest_discover_tests go through the emulator.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KELP_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KELP_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KELP_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KELP_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KELP_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run through wine_test.sh, which starts once more a program that Wine ended
# before its main() (see there).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine_test.sh)
# List the tests when ctest runs (inside the display and with the wineserver up) rather
# than after each link.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
