# The Python module's extensions, built with pybind11 for the system's python3.
#
#   dacbench_python_module(<target> <module> SOURCES...)
#       an extension dacbench.<module> in the build's package
#   dacbench_python_board(<target> <module> <board library> SOURCES ...)
#       a board module: the request set (python_requests, compiled once)
#       over one board library, linked to it exactly as the executables
#       are; its own source (python/SimModule.cpp, say) makes the module
#       with DACBENCH_BOARD_MODULE and adds what its board alone has
#
# The build's package, in DACBENCH_PYTHONPATH, is what tests and benchmarks
# put on PYTHONPATH.
include_guard(GLOBAL)

set(DACBENCH_PYTHONPATH ${PROJECT_BINARY_DIR}/pylib)

# Where `make install` puts the package. Debian's python3 reads
# lib/python3/dist-packages under /usr (the .deb's prefix, where Debian's own
# modules go) and lib/python3.X/dist-packages under /usr/local (make
# install's default). The prefix is only known when installing (cmake
# --install --prefix, cpack), so by default the folder is chosen then.
set(DACBENCH_PYTHON_INSTALL_DIR "" CACHE PATH
    "Where the dacbench package is installed (relative: under the install prefix; empty: chosen by the prefix)")
if(DACBENCH_PYTHON_INSTALL_DIR)
  set(DACBENCH_PYTHON_DESTINATION ${DACBENCH_PYTHON_INSTALL_DIR})
  set(_rpath_from ${DACBENCH_PYTHON_INSTALL_DIR})
else()
  set(DACBENCH_PYTHON_DESTINATION "\${DACBENCH_PYTHON_SITE}")
  set(_rpath_from lib/python3/dist-packages) # both choices lie as deep under lib/
endif()
# Installed, the board modules find their library as the executables do.
file(RELATIVE_PATH _python_rpath /prefix/${_rpath_from}/dacbench /prefix/${DACBENCH_INSTALL_LIBDIR})
set(DACBENCH_PYTHON_INSTALL_RPATH "$ORIGIN/${_python_rpath}")

function(dacbench_python_module target module)
  cmake_parse_arguments(P "" "" "SOURCES" ${ARGN})
  pybind11_add_module(${target} MODULE ${P_SOURCES})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${module}
    LIBRARY_OUTPUT_DIRECTORY ${DACBENCH_PYTHONPATH}/dacbench)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/python)
  target_link_libraries(${target} PRIVATE bytetext frontend dacbench_warnings)
endfunction()

function(dacbench_python_board target module board)
  cmake_parse_arguments(P "" "" "SOURCES" ${ARGN})
  if(NOT P_SOURCES)
    message(FATAL_ERROR "dacbench_python_board(${target}): name the module's own SOURCES")
  endif()
  string(REGEX REPLACE "^_" "" name ${module})
  dacbench_python_module(${target} ${module} SOURCES ${P_SOURCES})
  target_compile_definitions(${target} PRIVATE DACBENCH_MODULE=${module}
    DACBENCH_BOARD="${name}" DACBENCH_BOARD_LIBRARY="$<TARGET_FILE_NAME:${board}>")
  target_link_libraries(${target} PRIVATE python_requests)
  velquor_link_board(${target} ${board})
  # Its calls bind to its library when it loads, where the request set checks them.
  target_link_options(${target} PRIVATE -Wl,-z,now)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "${DACBENCH_PYTHON_INSTALL_RPATH}")
endfunction()
