# How every target of the tree is built: the language, where outputs land,
# what a shared library exports, the sanitizers, and our warnings.
include_guard(GLOBAL)
include(GNUInstallDirs)

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()

# The board libraries are the program's own, not for other programs to link:
# they install in a folder of their own, where the executables' RPATH looks.
set(DACBENCH_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR}/dacbench)

# Everything lands in bin/ and lib/ of the build folder, so the executables find
# their device library next door, exactly as they will once installed.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)

# Only the two device calls (and, in the test double, its control API) are
# exported from the board libraries.
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# ccache, when the machine has it (scripts/install-deps installs it): build
# folders of one tree (the test build, the sanitizer build) share its cache.
find_program(DACBENCH_CCACHE ccache)
option(DACBENCH_USE_CCACHE "Compile through ccache when it is installed" ON)
if(DACBENCH_USE_CCACHE AND DACBENCH_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_C_COMPILER_LAUNCHER ${DACBENCH_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${DACBENCH_CCACHE})
endif()

option(DACBENCH_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(DACBENCH_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Our warnings, for every target of ours to link (not for what the tree
# compiles of others). Designated initializers that leave members at their
# defaults are the point. CI makes them errors (DACBENCH_WERROR).
option(DACBENCH_WERROR "Treat our warnings as errors" OFF)
add_library(dacbench_warnings INTERFACE)
target_compile_options(dacbench_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wno-missing-field-initializers
  $<$<BOOL:${DACBENCH_WERROR}>:-Werror>)

# On Windows every program and board library carries its own C++ runtime,
# libgcc and winpthread, so that the zip needs no DLL besides its own.
if(WIN32)
  add_link_options(-static)
endif()

include(Hardening)
