# Manual pages from scdoc sources:
#
#   dacbench_man_page(<name>.<section>.scd[.in] [ALIASES <name>...])
#
# builds the page with scdoc into <build>/man/<name>.<section>.gz (compressed
# as Debian ships manual pages), installs it in share/man/man<section>, and
# installs each alias as a link to it (dacbench-sim.1.gz -> dacbench.1.gz), for
# a page that covers more than one command. A source ending in .in is first
# configured with @VARIABLE@ replaced (install paths, for instance).
# scdoc and gzip are found with the other dependencies (cmake/Dependencies.cmake).
include_guard(GLOBAL)
include(GNUInstallDirs)

function(dacbench_man_page source)
  cmake_parse_arguments(M "" "" "ALIASES" ${ARGN})
  get_filename_component(source "${source}" ABSOLUTE)
  get_filename_component(file "${source}" NAME)
  string(REGEX REPLACE "\\.in$" "" scd "${file}")
  string(REGEX REPLACE "\\.scd$" "" page "${scd}")
  if(NOT page MATCHES "^(.+)\\.([1-9])$")
    message(FATAL_ERROR "dacbench_man_page: ${file} is not named <name>.<section>.scd[.in]")
  endif()
  set(section ${CMAKE_MATCH_2})
  set(dir ${PROJECT_BINARY_DIR}/man)
  if(file MATCHES "\\.in$")
    configure_file(${source} ${dir}/${scd} @ONLY)
    set(source ${dir}/${scd})
  endif()

  set(out ${dir}/${page}.gz)
  add_custom_command(OUTPUT ${out}
    # scdoc's own exit status counts: a page it cannot read fails the build
    # rather than installing what it wrote before the fault.
    COMMAND sh -c "\"$0\" < \"$1\" > \"$3.txt\" && \"$2\" -9n < \"$3.txt\" > \"$3\" && rm \"$3.txt\""
            ${DACBENCH_SCDOC} ${source} ${DACBENCH_GZIP} ${out}
    DEPENDS ${source}
    COMMENT "Manual page ${page}"
    VERBATIM)
  add_custom_target(man_${page} ALL DEPENDS ${out})
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  foreach(alias IN LISTS M_ALIASES)
    file(CREATE_LINK ${page}.gz ${dir}/${alias}.${section}.gz SYMBOLIC)
    install(FILES ${dir}/${alias}.${section}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  endforeach()
endfunction()
