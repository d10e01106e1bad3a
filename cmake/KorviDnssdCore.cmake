# The multicast DNS core of the Windows DNS-SD browser
# (research/browser/zeroconfbrowser_win.cpp). The core is not part of this
# project and no package on the build machine carries it. KORVI_DNSSD_CORE_DIR
# names a folder with a CMake project that builds the core with its Windows
# platform and poll layers and defines the target `korvi_dnssd_core`, which
# provides the functions of research/browser/dnssd_core_win.h over that core.
# Without it the target is the scripted stand-in of tests/win (a quiet network
# until a test scripts it): the build links and its tests run, but finds no
# tracker over DNS-SD.
include_guard(GLOBAL)
set(KORVI_DNSSD_CORE_DIR "" CACHE PATH "Folder of the multicast DNS core for the Windows DNS-SD browser")
if(WIN32)
  if(KORVI_DNSSD_CORE_DIR)
    add_subdirectory(${KORVI_DNSSD_CORE_DIR} ${CMAKE_BINARY_DIR}/dnssd_core)
    if(NOT TARGET korvi_dnssd_core)
      message(FATAL_ERROR "KORVI_DNSSD_CORE_DIR (${KORVI_DNSSD_CORE_DIR}) defines no target korvi_dnssd_core")
    endif()
    message(STATUS "Windows DNS-SD browser: multicast DNS core from ${KORVI_DNSSD_CORE_DIR}")
  else()
    message(STATUS "Windows DNS-SD browser: no multicast DNS core given (KORVI_DNSSD_CORE_DIR); "
                   "linking the test stand-in core, which finds nothing")
    add_library(korvi_dnssd_core STATIC ${PROJECT_SOURCE_DIR}/tests/win/dnssd_core_stand_in.cpp)
    target_include_directories(korvi_dnssd_core PRIVATE ${PROJECT_SOURCE_DIR}/research/browser)
  endif()
endif()
