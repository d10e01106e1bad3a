# The host interface of the Windows module (included by host/CMakeLists.txt on
# Windows builds). Sets korvi_host_include_dirs and korvi_host_found, and
# makes the INTERFACE target korvi_octave_link (and korvi_host_import_check,
# the export check's arguments for the host imports).
#
# Headers: the host's mex.h, found without running the host's mkoctfile (a
# cross build cannot run it): KORVI_OCTAVE_INCLUDE_DIR, by default the
# build machine's Octave headers (their declarations are the same on every
# platform; the types are checked against the real host only on Windows).
#
# Libraries: where no host installation is given, the module links an import
# library made at build time by the cross toolchain's dlltool from the
# project's own list of the host functions it calls (host/win/octinterp.def),
# naming the host's interpreter library KORVI_WIN_HOST_LIBRARY. On a machine
# with the host installed, KORVI_WIN_HOST_IMPORT_LIBRARIES names the host's
# own import libraries and they are linked unchanged instead.
include_guard(GLOBAL)

set(korvi_host_found FALSE)
file(GLOB korvi_octave_header_candidates /usr/include/octave-*/octave/mex.h)
set(korvi_octave_header_dirs)
foreach(header ${korvi_octave_header_candidates})
  get_filename_component(dir ${header} DIRECTORY)
  list(APPEND korvi_octave_header_dirs ${dir})
endforeach()
list(SORT korvi_octave_header_dirs ORDER DESCENDING)
find_path(KORVI_OCTAVE_INCLUDE_DIR mex.h PATHS ${korvi_octave_header_dirs}
          DOC "Folder of the host's mex.h for the Windows module" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT KORVI_OCTAVE_INCLUDE_DIR)
  message(STATUS "no mex.h found (KORVI_OCTAVE_INCLUDE_DIR): the Windows module is not built")
  return()
endif()
set(korvi_host_include_dirs ${KORVI_OCTAVE_INCLUDE_DIR})

# Octave's interpreter library on Windows carries its interface version in
# the file name; the default is the one of the Octave release whose headers
# this machine has (Octave 7: liboctinterp-10.dll).
set(KORVI_WIN_HOST_LIBRARY "liboctinterp-10.dll" CACHE STRING
    "File name of the host library providing the mex*/mx* functions (when no import library is given)")
set(KORVI_WIN_HOST_IMPORT_LIBRARIES "" CACHE STRING
    "The host's own import libraries for the Windows module; empty: made from host/win/octinterp.def")

add_library(korvi_octave_link INTERFACE)
# The export check's arguments that also compare the module's host imports
# with host/win/octinterp.def (only where the import library is made from it).
set(korvi_host_import_check)
if(KORVI_WIN_HOST_IMPORT_LIBRARIES)
  target_link_libraries(korvi_octave_link INTERFACE ${KORVI_WIN_HOST_IMPORT_LIBRARIES})
else()
  find_program(KORVI_DLLTOOL NAMES ${CMAKE_DLLTOOL} ${KORVI_MINGW_TRIPLET}-dlltool dlltool REQUIRED
               DOC "dlltool of the Windows toolchain")
  set(korvi_host_def ${PROJECT_SOURCE_DIR}/host/win/octinterp.def)
  set(korvi_host_import ${CMAKE_BINARY_DIR}/host/win/libkorvi_host_octinterp.dll.a)
  add_custom_command(OUTPUT ${korvi_host_import}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host/win
    COMMAND ${KORVI_DLLTOOL} -d ${korvi_host_def} -D ${KORVI_WIN_HOST_LIBRARY} -l ${korvi_host_import}
    DEPENDS ${korvi_host_def}
    COMMENT "Import library of ${KORVI_WIN_HOST_LIBRARY} from host/win/octinterp.def")
  add_custom_target(korvi_host_import_libraries DEPENDS ${korvi_host_import})
  target_link_libraries(korvi_octave_link INTERFACE ${korvi_host_import})
  set(korvi_host_import_check -DHOST_DEF=${korvi_host_def} -DHOST_LIBRARY=${KORVI_WIN_HOST_LIBRARY})
  message(STATUS "Windows module: host functions from ${KORVI_WIN_HOST_LIBRARY} (import library made from host/win/octinterp.def)")
endif()
set(korvi_host_found TRUE)
