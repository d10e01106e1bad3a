# korvi_add_library(NAME target [DIRS dir ...] [DEPS target ...] [INCLUDES dir ...]
#                   [PRIVATE_HEADERS name.h ...])
# One static library from every source file in the given folders (default: the
# current one). Platform bodies are picked by file name:
#   *_win.cpp, *_win.c     Windows only
#   *_mac.cpp, *_mac.c     macOS only (KORVI_TARGET_MAC, cmake/KorviPlatform.cmake)
#   *_linux.cpp            Linux only (KORVI_TARGET_LINUX)
#   *_posix.cpp            Linux and macOS
#
# Header boundaries: the folders are the library's own (private) include
# folders. Its dependents see only its public headers, gathered in a folder of
# the build tree: every header of the folders except
#   *_internal.h                              the library's internal contracts
#   *_posix.h, *_linux.h, *_win.h, *_mac.h,
#   *_layout*.h                               platform layouts
#   the names listed in PRIVATE_HEADERS       private class declarations
# so a layer that includes another's private header fails to build. A new
# header is public unless its name says otherwise. Tests reach a library's
# private headers through korvi_private_headers().
function(korvi_add_library)
  cmake_parse_arguments(L "" "NAME" "DIRS;DEPS;INCLUDES;PRIVATE_HEADERS" ${ARGN})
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
    get_property(dirs TARGET ${library} PROPERTY KORVI_SOURCE_DIRS)
    target_include_directories(${target} ${scope} ${dirs})
  endforeach()
endfunction()
