# The one place the build decides which platform's bodies it compiles.
#
# KORVI_TARGET_MAC: the macOS bodies (*_mac.cpp) beside the POSIX ones, the
# macOS frameworks in place of avahi. On by default on Apple platforms. The
# stand-in build (KORVI_MAC_STANDIN, `tools/build mac`) turns it on on Linux
# and supplies the macOS calls from tests/mac/standin, so the file lists a Mac
# build compiles are the ones its tests run.
# KORVI_TARGET_LINUX: the Linux bodies (*_linux.cpp) and avahi.
# KORVI_POSIX_BODY: "mac" or "linux", for tests that list a platform body by
# name (korvi_cond_${KORVI_POSIX_BODY}.cpp).
# Link flags are chosen by the linker in use (APPLE), not by these: the
# stand-in build links with the Linux linker.
option(KORVI_MAC_STANDIN "Build the macOS bodies on Linux against the test stand-in of the macOS calls" OFF)
if(KORVI_MAC_STANDIN AND (APPLE OR WIN32))
  message(FATAL_ERROR "KORVI_MAC_STANDIN is for Linux: a Mac builds its own bodies")
endif()
if(APPLE OR KORVI_MAC_STANDIN)
  set(KORVI_TARGET_MAC ON)
else()
  set(KORVI_TARGET_MAC OFF)
endif()
if(UNIX AND NOT KORVI_TARGET_MAC)
  set(KORVI_TARGET_LINUX ON)
else()
  set(KORVI_TARGET_LINUX OFF)
endif()
if(KORVI_TARGET_MAC)
  set(KORVI_POSIX_BODY mac)
else()
  set(KORVI_POSIX_BODY linux)
endif()

if(KORVI_MAC_STANDIN)
  include(${PROJECT_SOURCE_DIR}/tests/mac/standin/standin.cmake)
endif()
