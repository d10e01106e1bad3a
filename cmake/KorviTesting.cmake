# korvi_add_test(NAME name SOURCES ... [LIBS ...] [LABELS ...] [PROPERTIES ...])
# Builds one GoogleTest program and registers its tests with CTest.
# Several labels are joined into one ("net+slow"). Labels in use: "net" (loopback sockets), "fcsp_endpoint" (the engine service's
# fixed endpoint), "host" (runs octave-cli), "avahi" (a private avahi-daemon; not
# run under ThreadSanitizer), "slow". Sanitizer runs pick by label.
function(korvi_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  if(KORVI_FUZZ)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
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
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 60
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
