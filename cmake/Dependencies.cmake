# What the tree builds on. Each part of the tree names what it needs; a part
# whose dependencies are missing is left out with a message saying which
# package brings them, so that `make run` configures with no more than the
# window needs. scripts/install-deps installs everything, and `make test`
# configures with DACBENCH_REQUIRE_ALL, so that there a missing dependency
# stops the configuration rather than leaving tests out.
include_guard(GLOBAL)

option(DACBENCH_REQUIRE_ALL "Stop when any part would be left out for a missing dependency" OFF)
option(DACBENCH_BUILD_TESTS "Build the tests" ON)
option(DACBENCH_BUILD_BENCH "Build the benchmarks" ON)

set_property(GLOBAL PROPERTY DACBENCH_PARTS_LEFT_OUT "")

# dacbench_part(<part> <description> [NEEDS <condition>...] [PACKAGES <debian package>...])
#
# Sets DACBENCH_WITH_<part> (in the caller's scope) to whether every
# condition holds, and says why the part is left out when one does not.
macro(dacbench_part part description)
  cmake_parse_arguments(_part "" "" "NEEDS;PACKAGES" ${ARGN})
  set(DACBENCH_WITH_${part} ON)
  foreach(_condition IN LISTS _part_NEEDS)
    if(NOT ${_condition})
      set(DACBENCH_WITH_${part} OFF)
    endif()
  endforeach()
  if(NOT DACBENCH_WITH_${part})
    list(JOIN _part_PACKAGES " " _packages)
    set(_why "${description}: left out (missing: ${_packages})")
    if(DACBENCH_REQUIRE_ALL)
      message(FATAL_ERROR "${_why}; scripts/install-deps installs it")
    endif()
    message(STATUS "${_why}")
    set_property(GLOBAL APPEND PROPERTY DACBENCH_PARTS_LEFT_OUT "${description}")
  endif()
endmacro()

find_package(PkgConfig REQUIRED)

# Cross-built for Windows (make windows), the header-only libraries come from
# the build machine: a folder of this build's own holds links to just them,
# never the machine's whole include folder, whose C library is not Windows'.
if(WIN32 AND CMAKE_CROSSCOMPILING)
  set(DACBENCH_HOST_HEADERS ${PROJECT_BINARY_DIR}/host-headers)
  file(MAKE_DIRECTORY ${DACBENCH_HOST_HEADERS})
  foreach(header asio.hpp asio nlohmann)
    if(EXISTS /usr/include/${header})
      file(CREATE_LINK /usr/include/${header} ${DACBENCH_HOST_HEADERS}/${header} SYMBOLIC)
    endif()
  endforeach()
  if(EXISTS ${DACBENCH_HOST_HEADERS}/nlohmann/json.hpp AND NOT TARGET nlohmann_json::nlohmann_json)
    add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
    target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE
                               ${DACBENCH_HOST_HEADERS})
    set(nlohmann_json_FOUND ON)
  endif()
  # libusb for Windows, built by scripts/build-libusb-windows: only its
  # pkg-config file, never the build machine's.
  set(DACBENCH_LIBUSB_WINDOWS "" CACHE PATH "Where libusb for Windows is installed")
  set(ENV{PKG_CONFIG_LIBDIR} ${DACBENCH_LIBUSB_WINDOWS}/lib/pkgconfig)
  if(EXISTS ${DACBENCH_HOST_HEADERS}/asio.hpp)
    set(ASIO_INCLUDE_DIR ${DACBENCH_HOST_HEADERS} CACHE PATH "Standalone Asio's headers")
  endif()
endif()

# Transcripts of the requests (its JSON Lines), which the window's request log
# and every front end's --trace share.
if(NOT TARGET nlohmann_json::nlohmann_json)
  find_package(nlohmann_json QUIET)
endif()
dacbench_part(TRANSCRIPT "the request transcripts" NEEDS nlohmann_json_FOUND
  PACKAGES nlohmann-json3-dev)

# The window. For Windows, Debian has no Qt built with mingw-w64: the window
# is built there with the static Qt of scripts/build-qt-windows, where
# DACBENCH_QT_WINDOWS says (make windows passes it), and with no other.
if(WIN32)
  set(DACBENCH_QT_WINDOWS "" CACHE PATH "Where scripts/build-qt-windows installed Qt for Windows")
  # A Qt found in an earlier prefix (another configuration of Qt) is
  # forgotten, never mixed with this one.
  get_cmake_property(_cached CACHE_VARIABLES)
  list(FILTER _cached INCLUDE REGEX "^Qt6.*_DIR$")
  foreach(_qt_dir IN LISTS _cached)
    string(FIND "${${_qt_dir}}" "${DACBENCH_QT_WINDOWS}/" _at)
    if(NOT DACBENCH_QT_WINDOWS OR NOT _at EQUAL 0)
      unset(${_qt_dir} CACHE)
    endif()
  endforeach()
  if(DACBENCH_QT_WINDOWS)
    find_package(Qt6 6.4 QUIET COMPONENTS Core Gui Widgets)
  endif()
else()
  find_package(Qt6 6.4 QUIET COMPONENTS Core Gui Widgets)
endif()
dacbench_part(WINDOW "the window (dacbench, dacbench-sim)"
  NEEDS Qt6Widgets_FOUND DACBENCH_WITH_TRANSCRIPT PACKAGES qt6-base-dev nlohmann-json3-dev)

# The real board's library and everything that finds the board.
pkg_check_modules(LIBUSB QUIET IMPORTED_TARGET libusb-1.0)
dacbench_part(USB "the real board's library (libvelquor.so, dacbench, dacctl)"
  NEEDS LIBUSB_FOUND PACKAGES libusb-1.0-0-dev)

# The command line. Its prompt edits lines with libedit; on Windows, which
# has no libedit, it reads plain lines (the console's own editing).
if(WIN32)
  set(DACBENCH_LINE_EDITING_FOUND ON)
else()
  pkg_check_modules(LIBEDIT QUIET IMPORTED_TARGET libedit)
  set(DACBENCH_LINE_EDITING_FOUND ${LIBEDIT_FOUND})
endif()
dacbench_part(CLI "the command line (dacctl, dacctl-sim)"
  NEEDS nlohmann_json_FOUND DACBENCH_LINE_EDITING_FOUND DACBENCH_WITH_TRANSCRIPT
  PACKAGES nlohmann-json3-dev libedit-dev)

# The instrument server: standalone Asio (header only) for the sockets.
find_path(ASIO_INCLUDE_DIR asio.hpp)
find_package(Threads QUIET)
dacbench_part(SERVER "the instrument server (SCPI over TCP)"
  NEEDS ASIO_INCLUDE_DIR Threads_FOUND nlohmann_json_FOUND PACKAGES libasio-dev nlohmann-json3-dev)
# The server's announcement on the network (serve --advertise): Avahi's
# client library (LGPL), on systems that have Avahi. Without it --advertise
# says so.
if(DACBENCH_WITH_SERVER AND NOT WIN32)
  pkg_check_modules(AVAHI_CLIENT QUIET IMPORTED_TARGET avahi-client)
  dacbench_part(AVAHI "serve --advertise (through Avahi)" NEEDS AVAHI_CLIENT_FOUND
    PACKAGES libavahi-client-dev)
endif()
if(DACBENCH_WITH_SERVER AND NOT TARGET asio_standalone)
  add_library(asio_standalone INTERFACE)
  target_include_directories(asio_standalone SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
  target_compile_definitions(asio_standalone INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
  target_link_libraries(asio_standalone INTERFACE Threads::Threads
                        $<$<PLATFORM_ID:Windows>:ws2_32 mswsock>)
endif()

# The Python module. Debian's python3 first: the module is built for the
# system's interpreter, and the benchmarks' Python peers run on it, not on
# whichever one a user's PATH puts ahead of it.
find_program(DACBENCH_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(DACBENCH_PYTHON NAMES python3)
if(DACBENCH_PYTHON AND NOT WIN32) # (not for Windows yet)
  set(Python_EXECUTABLE ${DACBENCH_PYTHON})
  find_package(Python 3 QUIET COMPONENTS Interpreter Development.Module)
  find_package(pybind11 2.10 CONFIG QUIET)
endif()
dacbench_part(PYTHON "the Python module (import dacbench)"
  NEEDS Python_Development.Module_FOUND pybind11_FOUND nlohmann_json_FOUND
  PACKAGES python3-dev pybind11-dev nlohmann-json3-dev)

# Manual pages.
if(NOT WIN32)
  find_program(DACBENCH_SCDOC scdoc)
  find_program(DACBENCH_GZIP gzip)
  dacbench_part(MAN "the manual pages" NEEDS DACBENCH_SCDOC DACBENCH_GZIP PACKAGES scdoc)
endif()

# Tests, and what some of them need besides GoogleTest.
if(DACBENCH_BUILD_TESTS AND WIN32 AND CMAKE_CROSSCOMPILING)
  # GoogleTest for Windows, built here from the sources Debian's googletest
  # package installs.
  set(DACBENCH_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")
  if(EXISTS ${DACBENCH_GOOGLETEST_SOURCE}/CMakeLists.txt AND NOT TARGET GTest::gtest)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    add_subdirectory(${DACBENCH_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    set(GTest_FOUND ON)
  endif()
  dacbench_part(TESTS "the tests" NEEDS GTest_FOUND PACKAGES googletest)
elseif(DACBENCH_BUILD_TESTS)
  find_package(GTest QUIET)
  dacbench_part(TESTS "the tests" NEEDS GTest_FOUND PACKAGES libgtest-dev libgmock-dev)
  if(DACBENCH_WITH_PYTHON)
    # The Python module's tests run pytest on the interpreter it is built for.
    execute_process(COMMAND ${DACBENCH_PYTHON} -c "import pytest"
                    RESULT_VARIABLE _pytest_missing OUTPUT_QUIET ERROR_QUIET)
    if(NOT _pytest_missing)
      set(DACBENCH_PYTEST_FOUND ON)
    endif()
    dacbench_part(PYTHON_TESTS "the Python module's tests" NEEDS DACBENCH_PYTEST_FOUND
      PACKAGES python3-pytest)
  endif()
endif()
if(DACBENCH_BUILD_TESTS AND DACBENCH_WITH_WINDOW)
  find_package(Qt6 6.4 QUIET COMPONENTS Test)
  dacbench_part(WINDOW_TESTS "the window's tests" NEEDS DACBENCH_WITH_TESTS Qt6Test_FOUND
    PACKAGES qt6-base-dev)
endif()

# Transcripts read back by tools nobody here wrote: tshark and Python's csv.
if(DACBENCH_BUILD_TESTS AND NOT WIN32)
  find_program(DACBENCH_TSHARK tshark)
  dacbench_part(TRANSCRIPT_TESTS "the transcripts' tests"
    NEEDS DACBENCH_WITH_TESTS DACBENCH_WITH_TRANSCRIPT DACBENCH_TSHARK DACBENCH_PYTHON
    PACKAGES tshark python3)
endif()

# The real board emulated on a USB bus of its own, for the USB library's
# tests and benchmarks.
if((DACBENCH_BUILD_TESTS OR DACBENCH_BUILD_BENCH) AND NOT WIN32)
  pkg_check_modules(UMOCKDEV QUIET IMPORTED_TARGET umockdev-1.0)
  dacbench_part(UMOCKDEV "the emulated USB board's tests and benchmarks"
    NEEDS UMOCKDEV_FOUND DACBENCH_WITH_USB PACKAGES libumockdev-dev umockdev)
endif()

if(DACBENCH_BUILD_BENCH AND NOT WIN32)
  find_package(benchmark QUIET)
  dacbench_part(BENCH "the benchmarks (make bench)" NEEDS benchmark_FOUND DACBENCH_PYTHON
    PACKAGES libbenchmark-dev python3)
endif()

# One line at the end of configuring: what was left out, if anything.
function(dacbench_report_parts)
  get_property(left_out GLOBAL PROPERTY DACBENCH_PARTS_LEFT_OUT)
  if(left_out)
    list(JOIN left_out "; " left_out)
    message(STATUS "dacbench: left out for missing dependencies: ${left_out} "
                   "(scripts/install-deps installs them)")
  endif()
endfunction()
