# korvi_add_library(NAME target [DIRS dir ...] [DEPS target ...] [INCLUDES dir ...]
#                   [PUBLIC_HEADERS pattern ...] [PRIVATE_HEADERS name.h ...])
# One static library from every source file in the given folders (default: the
# current one). Platform bodies are picked by file name:
#   *_win.cpp, *_win.c     Windows only
#   *_mac.cpp, *_mac.c     macOS only (KORVI_TARGET_MAC, cmake/KorviPlatform.cmake)
#   *_linux.cpp            Linux only (KORVI_TARGET_LINUX)
#   *_posix.cpp            Linux and macOS
#
# Header boundaries: the folders are the library's own (private) include
# folders. Its dependents see only its public headers, gathered in a folder of
# the build tree. With PUBLIC_HEADERS (file patterns relative to the current
# folder) those headers are the public ones, and nothing else: a library with
# an interface of its own publishes that interface only. Without it, every
# header of the folders except
#   *_internal.h                              the library's internal contracts
#   *_posix.h, *_linux.h, *_win.h, *_mac.h,
#   *_layout*.h                               platform layouts
#   the names listed in PRIVATE_HEADERS       private class declarations
# so a layer that includes another's private header fails to build. A new
# header of such a library is public unless its name says otherwise.
# Tests, fuzz targets, benchmarks and test peers reach a library's private
# headers through <target>_private_headers, an INTERFACE target made here that
# adds the library's folders to the include path and links nothing (a test
# pairing a few of the library's sources with stand-ins links what it picks),
# or through korvi_private_headers() below.
function(korvi_add_library)
  cmake_parse_arguments(L "" "NAME" "DIRS;DEPS;INCLUDES;PUBLIC_HEADERS;PRIVATE_HEADERS" ${ARGN})
  if(NOT L_DIRS)
    set(L_DIRS ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(srcs)
  set(headers)
  foreach(d ${L_DIRS})
    file(GLOB found CONFIGURE_DEPENDS ${d}/*.cpp ${d}/*.c)
    list(APPEND srcs ${found})
    file(GLOB found CONFIGURE_DEPENDS ${d}/*.h)
    list(APPEND headers ${found})
  endforeach()
  foreach(s ${srcs})
    get_filename_component(base ${s} NAME_WE)
    if(base MATCHES "_win$" AND NOT WIN32)
      list(REMOVE_ITEM srcs ${s})
    elseif(base MATCHES "_mac$" AND NOT KORVI_TARGET_MAC)
      list(REMOVE_ITEM srcs ${s})
    elseif(base MATCHES "_linux$" AND NOT KORVI_TARGET_LINUX)
      list(REMOVE_ITEM srcs ${s})
    elseif(base MATCHES "_posix$" AND WIN32)
      list(REMOVE_ITEM srcs ${s})
    endif()
  endforeach()

  # The public folder holds links to (or copies of) the public headers; it is
  # made anew at every configuration so a removed or renamed header leaves no
  # stale entry.
  set(public_dir ${CMAKE_CURRENT_BINARY_DIR}/${L_NAME}_public)
  file(REMOVE_RECURSE ${public_dir})
  file(MAKE_DIRECTORY ${public_dir})
  if(L_PUBLIC_HEADERS)
    set(public_headers)
    foreach(pattern ${L_PUBLIC_HEADERS})
      file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
      if(NOT found)
        message(FATAL_ERROR "korvi_add_library: ${L_NAME}: no public header matches ${pattern}")
      endif()
      list(APPEND public_headers ${found})
    endforeach()
    set(headers ${public_headers})
  endif()
  foreach(h ${headers})
    get_filename_component(name ${h} NAME)
    if(name MATCHES "_internal\\.h$" OR name MATCHES "_(posix|linux|win|mac)\\.h$" OR name MATCHES "_layout"
       OR name IN_LIST L_PRIVATE_HEADERS)
      continue()
    endif()
    file(CREATE_LINK ${h} ${public_dir}/${name} SYMBOLIC COPY_ON_ERROR)
  endforeach()

  if(srcs)
    add_library(${L_NAME} STATIC ${srcs})
    target_include_directories(${L_NAME} PRIVATE ${L_DIRS} PUBLIC ${public_dir} ${L_INCLUDES})
    target_link_libraries(${L_NAME} PUBLIC ${L_DEPS} Threads::Threads)
  else()
    add_library(${L_NAME} INTERFACE)
    target_include_directories(${L_NAME} INTERFACE ${public_dir} ${L_INCLUDES})
    target_link_libraries(${L_NAME} INTERFACE ${L_DEPS} Threads::Threads)
  endif()
  set_property(TARGET ${L_NAME} PROPERTY KORVI_SOURCE_DIRS ${L_DIRS})
  add_library(${L_NAME}_private_headers INTERFACE)
  target_include_directories(${L_NAME}_private_headers INTERFACE ${L_DIRS})
endfunction()

# korvi_private_headers(target [PUBLIC] library ...)
# Lets `target` (a test or a test's support library) include the private
# headers of each library, on top of the public ones it gets by linking. With
# PUBLIC the targets linking `target` may include them too.
function(korvi_private_headers target)
  cmake_parse_arguments(P "PUBLIC" "" "" ${ARGN})
  if(NOT TARGET ${target})
    return()
  endif()
  set(scope PRIVATE)
  if(P_PUBLIC)
    set(scope PUBLIC)
  endif()
  foreach(library ${P_UNPARSED_ARGUMENTS})
    target_link_libraries(${target} ${scope} ${library}_private_headers)
  endforeach()
endfunction()
