# Fails when the link map of a module names an object compiled from a source
# under tests/ (set up by cmake/KorviModuleObjects.cmake).
#   cmake -DMODULE=<name> -DMAP=<link map> -DINDEX=<korvi_test_sources.cmake> [-DSTAMP=<file>]
#         -P KorviCheckModuleObjects.cmake
# The index lists, per library file of the build, the file names of its
# sources under tests/. An archive member "lib.a(name.obj)" is a test object
# when `name` is one of lib.a's; an object linked by its path when its file
# name is any library's (it may be one taken out of a library's objects).
# Read are the members and objects the map names anywhere: GNU ld names each
# member it loads, lld each one that gives a section.
cmake_minimum_required(VERSION 3.22)
foreach(v MODULE MAP INDEX)
  if(NOT ${v})
    message(FATAL_ERROR "KorviCheckModuleObjects: ${v} not given")
  endif()
endforeach()
if(NOT EXISTS ${MAP})
  message(FATAL_ERROR "${MODULE}: no link map at ${MAP}")
endif()

set(all_test_names)
function(korvi_test_sources library)
  set(test_names_${library} ${ARGN} PARENT_SCOPE)
  set(all_test_names ${all_test_names} ${ARGN} PARENT_SCOPE)
endfunction()
include(${INDEX})

file(READ ${MAP} map)
# List separators and brackets in symbol names would split or join entries.
string(REPLACE ";" " " map "${map}")
string(REPLACE "[" " " map "${map}")
string(REPLACE "]" " " map "${map}")
string(REGEX MATCHALL "[^ \t\r\n()]+\\.(a|lib)\\([^ \t\r\n()]+\\)" members "${map}")
string(REGEX MATCHALL "[^ \t\r\n()]+\\.o(bj)?[ \t\r\n:]" objects "${map}")
list(REMOVE_DUPLICATES members)
list(REMOVE_DUPLICATES objects)

set(found)
foreach(entry ${members})
  string(REGEX MATCH "^(.+)\\((.+)\\)$" unused "${entry}")
  get_filename_component(library "${CMAKE_MATCH_1}" NAME)
  string(REGEX REPLACE "\\.o(bj)?$" "" name "${CMAKE_MATCH_2}")
  if(name IN_LIST test_names_${library})
    list(APPEND found "${entry}")
  endif()
endforeach()
foreach(entry ${objects})
  string(REGEX REPLACE "[ \t\r\n:]$" "" entry "${entry}")
  get_filename_component(name "${entry}" NAME)
  string(REGEX REPLACE "\\.o(bj)?$" "" name "${name}")
  if(name IN_LIST all_test_names)
    list(APPEND found "${entry}")
  endif()
endforeach()

list(LENGTH members member_count)
list(LENGTH objects object_count)
math(EXPR total "${member_count} + ${object_count}")
if(total LESS 10)
  message(FATAL_ERROR "${MODULE}: only ${total} objects found in ${MAP}: the map was not read")
endif()
if(found)
  list(JOIN found "\n  " found_text)
  message(FATAL_ERROR "${MODULE} links objects compiled from tests/ (link map ${MAP}):\n  ${found_text}")
endif()
message(STATUS "${MODULE}: none of the ${total} objects its link map names is compiled from tests/")
if(STAMP)
  file(TOUCH ${STAMP})
endif()
