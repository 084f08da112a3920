# Small helpers shared by every folder's CMakeLists.

# The project's warnings: every target of ours links this (privately), so flags stay per target and
# third-party code built alongside never sees them.
add_library(tarvo_warnings INTERFACE)
target_compile_options(tarvo_warnings INTERFACE -Wall -Wextra -Wpedantic)

# tarvo_public_headers(<target> <folder>)
# A library's headers are reached as "<folder>/X.h" through an include root of its own, which holds
# only a link to that folder; targets see the headers of the libraries they link and no others, so
# the build keeps the layer order (desktop -> core -> sipstack -> silk / platform).
function(tarvo_public_headers target folder)
  set(root ${CMAKE_BINARY_DIR}/include/${folder})
  if(NOT EXISTS ${root}/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# tarvo_library(<name> [LIBS ...] [EXCLUDE <file>...])
# A static library of every .cpp/.c file in the current folder (and its sub-folders listed by SUBDIRS).
function(tarvo_library name)
  cmake_parse_arguments(A "" "" "LIBS;EXCLUDE;SUBDIRS" ${ARGN})
  set(globs ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c ${CMAKE_CURRENT_SOURCE_DIR}/*.h
            ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  foreach(s ${A_SUBDIRS})
    list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/${s}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${s}/*.c
                      ${CMAKE_CURRENT_SOURCE_DIR}/${s}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/${s}/*.qrc
                      ${CMAKE_CURRENT_SOURCE_DIR}/${s}/*.ui)
  endforeach()
  file(GLOB srcs CONFIGURE_DEPENDS ${globs})
  foreach(e ${A_EXCLUDE})
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${e})
  endforeach()
  list(FILTER srcs INCLUDE REGEX "\\.(c|cpp|h|qrc|ui)$")
  set(compiled ${srcs})
  list(FILTER compiled INCLUDE REGEX "\\.(c|cpp)$")
  if(compiled)
    add_library(${name} STATIC ${srcs})
    target_link_libraries(${name} PUBLIC ${A_LIBS} PRIVATE tarvo_warnings)
  else()
    # Nothing to compile yet: headers only.
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${A_LIBS})
  endif()
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  tarvo_public_headers(${name} ${folder})
endfunction()

# tarvo_gtest(<name> LABELS <label>... SOURCES <file>... LIBS <lib>... [ENV <VAR=value>...] [SERIAL] [TSAN])
# One GoogleTest executable; each test case becomes a CTest test carrying the labels.
# TSAN: the executable exercises threads; the test command also runs it once under ThreadSanitizer
# (label "tsan").
function(tarvo_gtest name)
  cmake_parse_arguments(A "SERIAL;TSAN" "TIMEOUT" "LABELS;SOURCES;LIBS;ENV" ${ARGN})
  if(A_TSAN)
    list(APPEND A_LABELS tsan)
  endif()
  add_executable(${name} ${A_SOURCES})
  if(A_TSAN AND TARVO_TSAN)
    add_dependencies(tsan_all ${name})
  endif()
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads
                                        tarvo_warnings)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  if(TARVO_TSAN)
    target_link_libraries(${name} PRIVATE tarvo_tsan_shared_blocks)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  # Properties are applied by a script that CTest includes after the discovered tests: passed
  # through gtest_discover_tests, list values (several labels, several variables) would be split.
  set(env ${TARVO_TEST_ENV} ${A_ENV})
  set(extra "")
  if(A_SERIAL)
    set(extra "RUN_SERIAL TRUE")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_LIST ${name}_TESTS)
  set(props_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
  file(WRITE ${props_file}
       "if(${name}_TESTS)\n"
       "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${A_LABELS}\" TIMEOUT ${A_TIMEOUT}\n"
       "      ENVIRONMENT \"${env}\" ${extra})\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props_file})
endfunction()

# tarvo_qtest(<name> LABELS <label>... SOURCES <file>... LIBS <lib>...)
# One QtTest executable run as one CTest test on the offscreen platform.
function(tarvo_qtest name)
  cmake_parse_arguments(A "" "TIMEOUT" "LABELS;SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} Qt6::Test Threads::Threads tarvo_warnings)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}" TIMEOUT ${A_TIMEOUT}
      ENVIRONMENT "${TARVO_TEST_ENV};QT_QPA_PLATFORM=offscreen;${A_ENV}")
endfunction()

# tarvo_fuzz(<name> SOURCES <file>... LIBS <lib>... [CORPUS <dir>])
# A fuzz target: a file defining LLVMFuzzerTestOneInput. Built with clang and TARVO_FUZZ=ON it is a
# libFuzzer binary that CTest runs for a short time (label "fuzz"); with any other build it is linked
# with a standalone driver that replays the corpus and a fixed number of generated inputs, so the
# ordinary sanitizer run exercises it too (labels "fuzz" and "replay").
function(tarvo_fuzz name)
  cmake_parse_arguments(A "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT A_CORPUS)
    set(A_CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  endif()
  if(TARVO_FUZZ)
    add_executable(${name} ${A_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${A_LIBS} tarvo_warnings)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    set(workdir ${CMAKE_CURRENT_BINARY_DIR}/${name}.corpus)
    file(MAKE_DIRECTORY ${workdir})
    if(NOT TARVO_FUZZ_SECONDS)
      set(TARVO_FUZZ_SECONDS 30)
    endif()
    add_test(NAME ${name} COMMAND ${name} -max_total_time=${TARVO_FUZZ_SECONDS} -timeout=10
             -rss_limit_mb=2048 -print_final_stats=1 ${workdir} ${A_CORPUS})
    set_tests_properties(${name} PROPERTIES LABELS "fuzz" TIMEOUT 600 ENVIRONMENT "${TARVO_TEST_ENV}")
    add_dependencies(fuzz_all ${name})
  else()
    add_executable(${name} ${A_SOURCES} ${CMAKE_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
    target_link_libraries(${name} PRIVATE ${A_LIBS} tarvo_warnings)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    add_test(NAME ${name} COMMAND ${name} ${A_CORPUS})
    set_tests_properties(${name} PROPERTIES LABELS "fuzz;replay" TIMEOUT 600 ENVIRONMENT "${TARVO_TEST_ENV}")
  endif()
endfunction()
