# The command line's executables, each one program file over the shared
# cli, its board inspector and its board library (cli/):
#
#   dacctl_program(<name> SOURCES main.cpp INSPECTOR <library> BOARD <board library>)
#
# makes executable <name>, as dacctl, dacctl-sim and the tests' dacctl-usbtest
# are made; its main() hands dacbench::cli::ProcessMain its Program (cli/Dacctl.h).
# Where the build has the instrument server, it links cli_serve, and
# DACCTL_WITH_SERVE tells main() to offer `serve` (cli/Serve.h).
#
#   dacctl_rule_line(<variable> <template>)
#
# sets <variable> to the one rule line of packaging/<template>, for
# udev-rule to print the very rule the package installs.
include_guard(GLOBAL)

function(dacctl_program name)
  cmake_parse_arguments(P "" "INSPECTOR;BOARD" "SOURCES" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_compile_definitions(${name} PRIVATE DACCTL_VERSION="${PROJECT_VERSION}")
  target_link_libraries(${name} PRIVATE cli ${P_INSPECTOR} dacbench_warnings)
  if(TARGET cli_serve)
    target_link_libraries(${name} PRIVATE cli_serve)
  endif()
  velquor_link_board(${name} ${P_BOARD})
  # Installed, it finds its library in the install's lib folder.
  set_target_properties(${name} PROPERTIES INSTALL_RPATH "$ORIGIN/../${DACBENCH_INSTALL_LIBDIR}")
endfunction()

function(dacctl_rule_line out template)
  set(file ${PROJECT_SOURCE_DIR}/packaging/${template})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  file(STRINGS ${file} lines REGEX "^[^#]")
  list(LENGTH lines count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${template}: expected one rule line, found ${count}")
  endif()
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()
