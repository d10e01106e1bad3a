# The multicast DNS core of the Windows DNS-SD browser
# (research/browser/zeroconfbrowser_win.cpp). The core is not part of this
# project and no package on the build machine carries it. KORVI_DNSSD_CORE_DIR
# names a folder with a CMake project that builds the core with its Windows
# platform and poll layers and defines the target `korvi_dnssd_core`, which
# provides the functions of research/browser/dnssd_core_win.h over that core.
# Without it the target is the product's own body for a build with no core
# (KORVI_DNSSD_CORE_NONE_SOURCE): it starts, logs once per start that DNS-SD
# finds nothing, and answers no question. The research library never compiles
# that file itself (research/CMakeLists.txt), so the library's file list is
# the same with and without a core. The tests' scripted core
# (tests/win/dnssd_core_stand_in.cpp) goes into test programs only.
include_guard(GLOBAL)
set(KORVI_DNSSD_CORE_DIR "" CACHE PATH "Folder of the multicast DNS core for the Windows DNS-SD browser")
set(KORVI_DNSSD_CORE_NONE_SOURCE ${PROJECT_SOURCE_DIR}/research/browser/dnssd_core_none_win.cpp)
if(WIN32)
  if(KORVI_DNSSD_CORE_DIR)
    add_subdirectory(${KORVI_DNSSD_CORE_DIR} ${CMAKE_BINARY_DIR}/dnssd_core)
    if(NOT TARGET korvi_dnssd_core)
      message(FATAL_ERROR "KORVI_DNSSD_CORE_DIR (${KORVI_DNSSD_CORE_DIR}) defines no target korvi_dnssd_core")
    endif()
    message(STATUS "Windows DNS-SD browser: multicast DNS core from ${KORVI_DNSSD_CORE_DIR}")
  else()
    message(STATUS "Windows DNS-SD browser: no multicast DNS core given (KORVI_DNSSD_CORE_DIR); "
                   "DNS-SD finds nothing in this build")
    add_library(korvi_dnssd_core STATIC ${KORVI_DNSSD_CORE_NONE_SOURCE})
    # It logs through the research layer (log_message), which links it.
    target_link_libraries(korvi_dnssd_core PRIVATE korvi_research korvi_research_private_headers)
  endif()
endif()
