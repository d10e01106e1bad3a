# The export list of the Windows module: mexFunction and every entry point of
# the research interface, read from the declarations marked KORVI_NYR_API in
# the research layer's public headers. Written as a module-definition file:
# listing a name also pulls its object out of the static research library, so
# entry points the host binding never calls are exported too.
include_guard(GLOBAL)
# Its link takes no object from tests/, checked as it is built.
include(${CMAKE_CURRENT_LIST_DIR}/KorviModuleObjects.cmake)

# korvi_research_interface_names(out): the names of the research interface's
# entry points, sorted.
function(korvi_research_interface_names out)
  file(GLOB headers ${PROJECT_SOURCE_DIR}/research/korvi_nyr_*.h)
  list(FILTER headers EXCLUDE REGEX "_internal\\.h$")
  set(names)
  foreach(header ${headers})
    file(STRINGS ${header} lines REGEX "^KORVI_NYR_API ")
    foreach(line ${lines})
      if(line MATCHES "(korvi_nyr_[A-Za-z0-9_]+)[ ]*\\(")
        list(APPEND names ${CMAKE_MATCH_1})
      endif()
    endforeach()
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
  endforeach()
  list(REMOVE_DUPLICATES names)
  list(SORT names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# korvi_write_module_def(file): the module-definition file of the module.
function(korvi_write_module_def file)
  korvi_research_interface_names(names)
  if(NOT names)
    message(FATAL_ERROR "no KORVI_NYR_API declaration found in the research headers")
  endif()
  list(JOIN names "\n" lines)
  file(CONFIGURE OUTPUT ${file} CONTENT "EXPORTS\nmexFunction\n${lines}\n")
endfunction()
