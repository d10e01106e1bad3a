# korvi_add_test(NAME name SOURCES ... [LIBS ...] [LABELS ...] [PROPERTIES ...] [FILTER expr]
#                [OWN_NETWORK])
# Builds one GoogleTest program and registers its tests with CTest; FILTER
# (a --gtest_filter expression) registers only the tests it selects.
# OWN_NETWORK: each test serves or reaches fixed local endpoints (the engine
# service's, 127.0.0.1:4455, the address file in the working folder), so it
# runs in a folder of its own, and on Linux in a network namespace of its own
# (tests/in_netns.sh). Under Wine every test shares one pipe namespace and one
# loopback: these tests hold the resource lock "local_endpoints" instead, and
# never run beside each other.
# Several labels are joined into one ("net+slow"). Labels in use: "net" (loopback sockets), "fcsp_endpoint" (the engine service's
# fixed endpoint), "host" (runs octave-cli), "avahi" (a private avahi-daemon; not
# run under ThreadSanitizer), "slow". Sanitizer runs pick by label.
function(korvi_add_test)
  cmake_parse_arguments(T "OWN_NETWORK" "NAME;TIMEOUT;FILTER" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  if(KORVI_FUZZ)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  korvi_test_sources(${T_NAME})
  if(T_OWN_NETWORK)
    if(WIN32 AND CMAKE_CROSSCOMPILING)
      set_target_properties(${T_NAME} PROPERTIES CROSSCOMPILING_EMULATOR
        "sh;${PROJECT_SOURCE_DIR}/tests/win/in_own_folder.sh;${CMAKE_BINARY_DIR}/wine_run.sh")
      list(APPEND T_PROPERTIES RESOURCE_LOCK local_endpoints)
    else()
      set_target_properties(${T_NAME} PROPERTIES CROSSCOMPILING_EMULATOR
        "sh;${PROJECT_SOURCE_DIR}/tests/in_netns.sh")
    endif()
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # Discovered tests cannot carry a list-valued property, so several labels
  # become one, joined by "+"; ctest -L and -LE match labels as regular
  # expressions, so selecting by any one of them still works.
  string(JOIN "+" label ${T_LABELS})
  if(label STREQUAL "")
    set(label "unit")
  endif()
  set(filter)
  if(T_FILTER)
    set(filter TEST_FILTER "${T_FILTER}")
  endif()
  # Under an emulator (the Windows build runs under wine64) a program started
  # at build time is slow and needs the emulator's state: list its tests when
  # ctest runs instead.
  set(discovery)
  if(CMAKE_CROSSCOMPILING)
    set(discovery DISCOVERY_MODE PRE_TEST)
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 60 ${filter} ${discovery}
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${label}" ${T_PROPERTIES})
endfunction()

# korvi_add_fuzzer(NAME name_fuzz SOURCES ... [LIBS ...] [CORPUS absolute-dir])
# Only built in the KORVI_FUZZ build.
function(korvi_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT KORVI_FUZZ)
    return()
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  # tools/test runs every program in <build>/fuzz, seeded from the recorded corpus.
  set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  if(F_CORPUS)
    file(WRITE ${CMAKE_BINARY_DIR}/fuzz/${F_NAME}.corpus "${F_CORPUS}")
  endif()
endfunction()

# korvi_layer_objects(target library source ...)
# Adds to `target` (a test or a test's support library) the objects
# `library` compiled from the given sources (full paths, or names relative to
# the library's folder). A test that takes a few of a layer's sources, to pair
# them with stand-ins of the rest, links the layer's own objects instead of
# compiling the sources once more per test program.
function(korvi_layer_objects target library)
  if(TARGET ${target})
    korvi_layer_objects_list(objects ${library} ${ARGN})
    target_sources(${target} PRIVATE "${objects}")
  endif()
endfunction()

# korvi_layer_objects_list(out library source ...)
# The same objects as a generator expression in `out`, for a library that
# is made of nothing else (add_library(name STATIC "${out}")).
function(korvi_layer_objects_list out library)
  get_target_property(library_dir ${library} SOURCE_DIR)
  get_target_property(library_sources ${library} SOURCES)
  set(full_sources)
  foreach(s ${library_sources})
    get_filename_component(s ${s} ABSOLUTE BASE_DIR ${library_dir})
    list(APPEND full_sources ${s})
  endforeach()
  set(patterns)
  foreach(s ${ARGN})
    get_filename_component(s ${s} ABSOLUTE BASE_DIR ${library_dir})
    if(NOT s IN_LIST full_sources)
      message(FATAL_ERROR "korvi_layer_objects: ${library} does not compile ${s}")
    endif()
    # Objects are named <path below the library's folder>.o (.obj on Windows);
    # the pattern matches the end of the path, so it must not also match a
    # source of the same name in a subfolder.
    file(RELATIVE_PATH relative ${library_dir} ${s})
    foreach(other ${full_sources})
      if(NOT other STREQUAL s AND other MATCHES "/${relative}$")
        message(FATAL_ERROR "korvi_layer_objects: ${relative} of ${library} is not a unique name")
      endif()
    endforeach()
    string(REPLACE "." "[.]" relative ${relative})
    list(APPEND patterns ${relative})
  endforeach()
  string(JOIN "|" alternatives ${patterns})
  set(${out} "$<FILTER:$<TARGET_OBJECTS:${library}>,INCLUDE,(^|/)(${alternatives})[.]o(bj)?$>" PARENT_SCOPE)
endfunction()

# Options for the test programs' own sources (the C++ sources under tests/
# that korvi_add_test compiles into a test program): without optimisation
# they compile up to three times faster under AddressSanitizer and a quarter
# faster in a plain build. The layers, the test peers' libraries and a
# layer's source built into a test program keep the build's optimisation, and
# ThreadSanitizer builds, which gain nothing, keep it for the tests too.
set(KORVI_TEST_SOURCE_OPTIONS)
if(NOT KORVI_SANITIZE STREQUAL "thread")
  set(KORVI_TEST_SOURCE_OPTIONS -O0)
endif()

# korvi_test_sources(target)
# Gives the test program's own sources KORVI_TEST_SOURCE_OPTIONS and the
# precompiled GoogleTest header of korvi_test_pch (tests/CMakeLists.txt),
# made once per build tree, where that exists. Its other sources compile as
# they do in their layer.
# The own sources compile KORVI_TEST_BATCH at a time as one source, a file
# of #include lines (most of a test source's compile time goes to generating
# code for its assertions, and a batch shares the inline functions and
# templates its files instantiate alike). The files name the sources by
# paths relative to the build folder, as CMake's own unity files name them
# by absolute paths, which ccache cannot match in a clone in another folder.
set(KORVI_TEST_BATCH 8 CACHE STRING "Test sources a test program compiles as one (1: each on its own)")
function(korvi_test_sources target)
  get_target_property(sources ${target} SOURCES)
  set(batch_options)
  set(own)
  set(others)
  foreach(s ${sources})
    if(s MATCHES "^\\$<")
      list(APPEND others "${s}")
      continue()
    endif()
    get_filename_component(s ${s} ABSOLUTE)
    string(FIND "${s}" "${PROJECT_SOURCE_DIR}/tests/" at)
    if(at EQUAL 0 AND s MATCHES "[.]cpp$")
      list(APPEND own ${s})
    else()
      list(APPEND others ${s})
      set_source_files_properties(${s} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
  list(LENGTH own own_count)
  if(own_count GREATER 1 AND KORVI_TEST_BATCH GREATER 1)
    set(batch_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_batches)
    set(batches)
    set(text)
    set(in_batch 0)
    foreach(s IN LISTS own)
      file(RELATIVE_PATH relative ${batch_dir} ${s})
      string(APPEND text "#include \"${relative}\"\n")
      math(EXPR in_batch "${in_batch} + 1")
      if(in_batch EQUAL KORVI_TEST_BATCH)
        list(LENGTH batches n)
        file(CONFIGURE OUTPUT ${batch_dir}/batch_${n}.cpp CONTENT "// Made by the build.\n${text}")
        list(APPEND batches ${batch_dir}/batch_${n}.cpp)
        set(text)
        set(in_batch 0)
      endif()
    endforeach()
    if(in_batch GREATER 0)
      list(LENGTH batches n)
      file(CONFIGURE OUTPUT ${batch_dir}/batch_${n}.cpp CONTENT "// Made by the build.\n${text}")
      list(APPEND batches ${batch_dir}/batch_${n}.cpp)
    endif()
    # The batches take the place of the sources they include.
    set_property(TARGET ${target} PROPERTY SOURCES ${batches} ${others})
    set(own ${batches})
    set(batch_options)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # gcc takes an included source for a header, and warns of every
      # fixture from its anonymous namespace that a test derives from.
      set(batch_options -Wno-subobject-linkage)
    endif()
  endif()
  set(own_options ${KORVI_TEST_SOURCE_OPTIONS} ${batch_options})
  if(own_options)
    set_source_files_properties(${own} PROPERTIES COMPILE_OPTIONS "${own_options}")
  endif()
  if(NOT TARGET korvi_test_pch)
    return()
  endif()
  target_precompile_headers(${target} REUSE_FROM korvi_test_pch)
  get_target_property(definitions korvi_test_pch INTERFACE_COMPILE_DEFINITIONS)
  target_compile_definitions(${target} PRIVATE ${definitions})
  if(CMAKE_CXX_COMPILER_LAUNCHER)
    # ccache caches a source that takes a precompiled header only from this.
    target_compile_options(${target} PRIVATE -fpch-preprocess)
  endif()
endfunction()
