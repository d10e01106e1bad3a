# Compiler warnings and sanitizer flags shared by every target of the build.
add_compile_options(-Wall -Wextra)
# clang checks the lock rules written as annotations (thread_annotations.h),
# the order of locks among them (-Wthread-safety-beta), and a broken rule
# fails the build.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options(-Wthread-safety -Wthread-safety-beta -Werror=thread-safety -Werror=thread-safety-beta)
endif()

if(KORVI_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(KORVI_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT KORVI_SANITIZE STREQUAL "")
  message(FATAL_ERROR "KORVI_SANITIZE must be empty, address or thread")
endif()

if(KORVI_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KORVI_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

# Debug info (KORVI_DEBUG_INFO): "full" everywhere; "product" (the default)
# full for the layers and the module, line tables only (-g1) for the test
# programs and test peers under tests/, whose full debug info is most of
# their compile and link time; "lines" line tables everywhere, which the
# kinds that only run tests use (tools/build). Line tables are enough for
# the file and line of sanitizer reports, backtraces and breakpoints.
set(KORVI_DEBUG_INFO "product" CACHE STRING "Debug info: full, product or lines")
set_property(CACHE KORVI_DEBUG_INFO PROPERTY STRINGS full product lines)
if(KORVI_DEBUG_INFO STREQUAL "lines")
  foreach(lang C CXX)
    foreach(config RELWITHDEBINFO DEBUG)
      string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2" CMAKE_${lang}_FLAGS_${config} "${CMAKE_${lang}_FLAGS_${config}}")
    endforeach()
  endforeach()
elseif(NOT KORVI_DEBUG_INFO MATCHES "^(full|product)$")
  message(FATAL_ERROR "KORVI_DEBUG_INFO must be full, product or lines")
endif()

# The linker (KORVI_LINKER, passed as -fuse-ld=<name>): lld links a large
# test program in about two thirds of the time of the toolchain's own, and a
# build links near two hundred of them. A toolchain that cannot link with it
# keeps its own linker; an empty value keeps it always.
set(KORVI_LINKER "lld" CACHE STRING "Linker to use where the toolchain takes it (-fuse-ld=<name>); empty: the toolchain's own")
if(KORVI_LINKER)
  include(CheckLinkerFlag)
  string(MAKE_C_IDENTIFIER "KORVI_LINKS_WITH_${KORVI_LINKER}" korvi_linker_works)
  check_linker_flag(CXX -fuse-ld=${KORVI_LINKER} ${korvi_linker_works})
  if(${korvi_linker_works})
    add_link_options(-fuse-ld=${KORVI_LINKER})
  else()
    message(STATUS "${KORVI_LINKER} does not link with this toolchain: its own linker links")
  endif()
endif()
