# dacbench_test(<name> [GUI] [BOARD <board library>] SOURCES ... [LIBS ...])
#
# A test binary a module, linked to the board library that answers its
# requests (BOARD), if it makes any. Window tests (GUI) run on the offscreen
# platform, on a bench's 1280 x 1024 screen (tests/bench-screen.json), with a
# main() of their own (tests/QtTestMain.cpp). Each is labelled for
# scripts/memcheck (make memcheck), which runs it under valgrind.
include_guard(GLOBAL)

function(dacbench_test name)
  cmake_parse_arguments(T "GUI" "BOARD" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock dacbench_warnings)
  if(T_BOARD)
    velquor_link_board(${name} ${T_BOARD})
  endif()
  if(T_GUI)
    target_link_libraries(${name} PRIVATE qt_test_main Qt6::Test)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS memcheck)
  if(T_GUI)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT
      "QT_QPA_PLATFORM=offscreen:configfile=${PROJECT_SOURCE_DIR}/tests/bench-screen.json")
  endif()
endfunction()
