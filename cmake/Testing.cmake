# dacbench_test(<name> [GUI] [BOARD <board library>] SOURCES ... [LIBS ...])
#
# A test binary a module, linked to the board library that answers its
# requests (BOARD), if it makes any. Window tests (GUI) run on the offscreen
# platform, on a bench's 1280 x 1024 screen (tests/bench-screen.json), with a
# main() of their own (tests/QtTestMain.cpp). Each is labelled for
# scripts/memcheck (make memcheck), which runs it under valgrind, and has a
# simulated board of its own (dacbench_own_sim_board).
#
# dacbench_own_sim_board(<test>...)
#
# gives each test a simulated board of its own: the board named after the
# test (DACBENCH_SIM_BOARD) in this build's runtime folder (XDG_RUNTIME_DIR,
# made 0700), so that tests running at once, here or in another build, never
# share a board, and the user's own boards are never touched; and a state
# folder of its own (XDG_STATE_HOME), so that the user's kept window fields
# and setups are never touched either. Every test that
# may reach the simulated board, made by dacbench_test() or not, gets one. A
# test that needs a board as it powers up power-cycles it first, or names one
# of its own.
include_guard(GLOBAL)

set(DACBENCH_TEST_RUNTIME_DIR ${PROJECT_BINARY_DIR}/test-runtime)
# And a state folder of its own a test (kept window fields, setups' slots),
# never the user's.
set(DACBENCH_TEST_STATE_DIR ${PROJECT_BINARY_DIR}/test-state)
file(MAKE_DIRECTORY ${DACBENCH_TEST_RUNTIME_DIR})
file(CHMOD ${DACBENCH_TEST_RUNTIME_DIR} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

# Cross-built for Windows, the tests run under wine (the toolchain file's
# CMAKE_CROSSCOMPILING_EMULATOR), in a wine prefix of this build's own, made
# once by the first test (wine_prefix), with no debug output and none of the
# dialogs wine would offer to install .NET or Gecko: CI has no display.
if(WIN32 AND CMAKE_CROSSCOMPILING)
  set(DACBENCH_WINE_ENVIRONMENT
    WINEPREFIX=${PROJECT_BINARY_DIR}/wine WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml=")
  add_test(NAME wine_prefix COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} cmd /c exit 0)
  set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine_prefix
                       ENVIRONMENT "${DACBENCH_WINE_ENVIRONMENT}" TIMEOUT 300)
endif()

# The fonts the window's tests draw with under wine: Liberation Sans, as on
# Linux, where it stands in for the window's MS Sans Serif (app/Appearance.cpp),
# so that a control's size from its text is the same.
set(DACBENCH_TEST_FONTS /usr/share/fonts/truetype/liberation2)

function(dacbench_own_sim_board)
  foreach(test IN LISTS ARGN)
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
                 XDG_RUNTIME_DIR=${DACBENCH_TEST_RUNTIME_DIR} DACBENCH_SIM_BOARD=${test}
                 XDG_STATE_HOME=${DACBENCH_TEST_STATE_DIR}/${test})
  endforeach()
endfunction()

function(dacbench_test name)
  cmake_parse_arguments(T "GUI" "BOARD" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock dacbench_warnings)
  if(T_BOARD)
    velquor_link_board(${name} ${T_BOARD})
  endif()
  if(T_GUI)
    target_link_libraries(${name} PRIVATE qt_test_main Qt6::Test)
    if(WIN32)
      # Qt is static there: the offscreen platform is linked in.
      qt_import_plugins(${name} INCLUDE Qt6::QOffscreenIntegrationPlugin)
    endif()
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS memcheck)
  if(DACBENCH_WINE_ENVIRONMENT)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_prefix LABELS wine
                         TIMEOUT 300)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT ${DACBENCH_WINE_ENVIRONMENT})
  endif()
  dacbench_own_sim_board(${name})
  if(T_GUI)
    dacbench_offscreen(${name} ${PROJECT_SOURCE_DIR}/tests/bench-screen.json)
  endif()
endfunction()

# dacbench_offscreen(<test> <screen.json>)
#
# Runs a window test on the offscreen platform, on the screen the file
# describes. Under wine, Linux's QT_ variables do not reach the program:
# wine hands WINEQT_... on as QT_..., and the offscreen platform finds the
# fonts only where QT_QPA_FONTDIR says (a path from the root of the drive the
# test runs on, Z:, which is the build machine's /).
function(dacbench_offscreen test screen)
  if(DACBENCH_WINE_ENVIRONMENT)
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
      "WINEQT_QPA_PLATFORM=offscreen:configfile=${screen}"
      "WINEQT_QPA_FONTDIR=${DACBENCH_TEST_FONTS}")
  else()
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
      "QT_QPA_PLATFORM=offscreen:configfile=${screen}")
  endif()
endfunction()
