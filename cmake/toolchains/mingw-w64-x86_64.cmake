# Cross build for 64-bit Windows with Debian's mingw-w64 (the -posix
# compilers: the tests use std::thread). Programs are linked statically, so
# they run under wine64 without the compiler's runtime libraries beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KORVI_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
