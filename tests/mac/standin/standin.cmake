# The macOS stand-in build on Linux (KORVI_MAC_STANDIN, cmake/KorviPlatform.cmake).
# The stand-in plays the part of the macOS system for every target of the
# build: its headers come ahead of the system's, its calls are linked into
# every program and module, and it names itself as the three frameworks the
# research layer links, so the research layer's macOS branch runs unchanged.
#   Mach clock calls         over the Linux calendar clock (standin_mach.cpp)
#   relative condition wait  over the absolute one (standin_wait.cpp)
#   SO_NOSIGPIPE             recorded per socket, honoured by send; socket,
#                            accept, setsockopt and send are wrapped at link
#                            time (standin_sockets.cpp); MSG_NOSIGNAL and
#                            SOCK_CLOEXEC are hidden from the bodies
#                            (mac_posix_standin.h)
#   CoreFoundation/CFNetwork the browser's calls as a scripted run loop
#                            (standin_cf.cpp)
# Socket files live in the working folder of each test ("./", set in
# mac_posix_standin.h) in place of "/var/run/": every test that reaches the
# engine service's fixed endpoint runs in a fresh folder of its own
# (tests/in_netns.sh).
find_package(Threads REQUIRED)
set(KORVI_MAC_STANDIN_DIR ${CMAKE_CURRENT_LIST_DIR})
add_library(korvi_mac_standin STATIC
  ${KORVI_MAC_STANDIN_DIR}/standin_mach.cpp
  ${KORVI_MAC_STANDIN_DIR}/standin_wait.cpp
  ${KORVI_MAC_STANDIN_DIR}/standin_sockets.cpp
  ${KORVI_MAC_STANDIN_DIR}/standin_cf.cpp)
target_link_libraries(korvi_mac_standin PUBLIC Threads::Threads)
include_directories(BEFORE ${KORVI_MAC_STANDIN_DIR}/include ${KORVI_MAC_STANDIN_DIR})
add_compile_options(-include ${KORVI_MAC_STANDIN_DIR}/include/mac_posix_standin.h)
# The wrappers are taken from the stand-in's first place on the link line
# (-u), so a library linked after it (GoogleTest's socket) finds them too.
add_link_options(-Wl,--wrap=socket -Wl,--wrap=accept -Wl,--wrap=setsockopt -Wl,--wrap=send -Wl,-u,__wrap_socket)
# Every target made from here on links the stand-in, as every Mac program
# links the system library.
link_libraries(korvi_mac_standin)
set(CORE_FOUNDATION korvi_mac_standin)
set(CF_NETWORK korvi_mac_standin)
set(CORE_SERVICES korvi_mac_standin)
add_compile_definitions(KORVI_SOCKET_FOLDER="./")
