# dacbench_windows_program(<target> <description>)
#
# On Windows, gives a program its resources: the icon (made once a build from
# packaging/dacbench.svg by packaging/windows/make-icon.cmake), the manifest
# (packaging/windows/program.manifest.in: per-monitor DPI, UTF-8 as the code
# page) and the version resource (program.rc.in) with <description> as what
# Explorer shows for it. Elsewhere it does nothing.
include_guard(GLOBAL)

set(DACBENCH_WINDOWS_PACKAGING ${PROJECT_SOURCE_DIR}/packaging/windows)
set(DACBENCH_WINDOWS_ICON ${PROJECT_BINARY_DIR}/packaging/windows/dacbench.ico)

if(WIN32)
  add_custom_command(OUTPUT ${DACBENCH_WINDOWS_ICON}
    COMMAND ${CMAKE_COMMAND} -DSVG=${PROJECT_SOURCE_DIR}/packaging/dacbench.svg
            -DICO=${DACBENCH_WINDOWS_ICON} -P ${DACBENCH_WINDOWS_PACKAGING}/make-icon.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/dacbench.svg
            ${DACBENCH_WINDOWS_PACKAGING}/make-icon.cmake
    COMMENT "Drawing the Windows icon"
    VERBATIM)
  add_custom_target(windows_icon DEPENDS ${DACBENCH_WINDOWS_ICON})
endif()

function(dacbench_windows_program target description)
  if(NOT WIN32)
    return()
  endif()
  set(DACBENCH_RC_NAME ${target})
  set(DACBENCH_RC_DESCRIPTION "${description}")
  set(DACBENCH_RC_ICON ${DACBENCH_WINDOWS_ICON})
  set(DACBENCH_RC_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
  set(DACBENCH_RC_VERSION4
      "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
  string(REPLACE "." "," DACBENCH_RC_VERSION_COMMAS "${DACBENCH_RC_VERSION4}")
  configure_file(${DACBENCH_WINDOWS_PACKAGING}/program.manifest.in ${DACBENCH_RC_MANIFEST} @ONLY)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${DACBENCH_WINDOWS_PACKAGING}/program.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  # windres reads the icon and the manifest the script names.
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS
                              "${DACBENCH_WINDOWS_ICON};${DACBENCH_RC_MANIFEST}")
  add_dependencies(${target} windows_icon)
endfunction()
