# The Windows module takes no object compiled from tests/ (a test stand-in
# linked into the product). Its link writes a map (-Map, GNU ld and lld), and a
# build step (cmake/KorviCheckModuleObjects.cmake) fails when the map names an
# object or archive member compiled from a source under tests/.
#
# Set up at the end of the top-level folder, when every target is known (the
# test folders' libraries too): for every library of the build, the names of
# its sources under tests/, written with the library's file name.
include_guard(GLOBAL)

# korvi_build_targets(out dir): the targets of `dir` and its subfolders.
function(korvi_build_targets out dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    korvi_build_targets(found ${subdir})
    list(APPEND targets ${found})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# korvi_check_module_objects(module ...): the map and its check for each module
# target that exists.
function(korvi_check_module_objects)
  set(modules)
  foreach(module ${ARGN})
    if(TARGET ${module})
      list(APPEND modules ${module})
    endif()
  endforeach()
  if(NOT modules)
    return()
  endif()

  korvi_build_targets(targets ${PROJECT_SOURCE_DIR})
  set(index "")
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY)$")
      continue()
    endif()
    get_target_property(source_dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    set(names)
    foreach(source ${sources})
      if(source MATCHES "\\$<")
        continue()  # objects taken from another library, which is listed itself
      endif()
      get_filename_component(source ${source} ABSOLUTE BASE_DIR ${source_dir})
      string(FIND "${source}" "${PROJECT_SOURCE_DIR}/tests/" at)
      if(at EQUAL 0)
        get_filename_component(name ${source} NAME)
        list(APPEND names ${name})
      endif()
    endforeach()
    if(names)
      string(APPEND index "korvi_test_sources(\"$<TARGET_FILE_NAME:${target}>\" ${names})\n")
    endif()
  endforeach()
  set(index_file ${CMAKE_BINARY_DIR}/korvi_test_sources.cmake)
  file(GENERATE OUTPUT ${index_file} CONTENT "${index}")

  foreach(module ${modules})
    get_target_property(module_dir ${module} BINARY_DIR)
    set(map ${module_dir}/${module}.map)
    set(stamp ${module_dir}/${module}_objects.checked)
    target_link_options(${module} PRIVATE "LINKER:-Map=${map}")
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -DMODULE=$<TARGET_FILE_NAME:${module}> -DMAP=${map} -DINDEX=${index_file}
              -DSTAMP=${stamp} -P ${PROJECT_SOURCE_DIR}/cmake/KorviCheckModuleObjects.cmake
      DEPENDS ${module} ${index_file} ${PROJECT_SOURCE_DIR}/cmake/KorviCheckModuleObjects.cmake
      COMMENT "Link map of ${module}: no object from tests/")
    add_custom_target(${module}_objects ALL DEPENDS ${stamp})
  endforeach()
endfunction()

cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR}
               CALL korvi_check_module_objects korviresearch_mex korviresearch_mexa64)
