# Small helpers shared by every folder's CMakeLists.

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
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${A_LIBS})
  else()
    # Nothing to compile yet: headers only.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_LIBS})
  endif()
endfunction()

# tarvo_gtest(<name> LABELS <label>... SOURCES <file>... LIBS <lib>... [ENV <VAR=value>...])
# One GoogleTest executable; each test case becomes a CTest test carrying the labels.
function(tarvo_gtest name)
  cmake_parse_arguments(A "SERIAL" "TIMEOUT" "LABELS;SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  set(props LABELS "${A_LABELS}" TIMEOUT ${A_TIMEOUT}
      ENVIRONMENT "${TARVO_TEST_ENV};${A_ENV}")
  if(A_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

# tarvo_qtest(<name> LABELS <label>... SOURCES <file>... LIBS <lib>...)
# One QtTest executable run as one CTest test on the offscreen platform.
function(tarvo_qtest name)
  cmake_parse_arguments(A "" "TIMEOUT" "LABELS;SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} Qt6::Test Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}" TIMEOUT ${A_TIMEOUT}
      ENVIRONMENT "${TARVO_TEST_ENV};QT_QPA_PLATFORM=offscreen;${A_ENV}")
endfunction()
