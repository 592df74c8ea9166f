# The Windows icon, made from packaging/dacbench.svg when building (cmake -P):
#
#   cmake -DSVG=dacbench.svg -DICO=dacbench.ico -P make-icon.cmake
#
# draws the picture at the sizes Windows shows (16 to 48 for lists, title
# bars and the taskbar, 256 for large icon views) with rsvg-convert and packs
# them into one .ico with icotool, the 256 one as PNG, as Windows Vista and
# later read it.
if(NOT SVG OR NOT ICO)
  message(FATAL_ERROR "usage: cmake -DSVG=<file.svg> -DICO=<file.ico> -P make-icon.cmake")
endif()
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(ICOTOOL icotool REQUIRED)

set(work "${ICO}.sizes")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
set(small "")
foreach(size 16 20 24 32 40 48 64)
  list(APPEND small "${work}/${size}.png")
endforeach()
foreach(png IN LISTS small ITEMS "${work}/256.png")
  get_filename_component(size "${png}" NAME_WE)
  execute_process(COMMAND "${RSVG_CONVERT}" -w ${size} -h ${size} -o "${png}" "${SVG}"
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "rsvg-convert could not draw ${SVG} at ${size} pixels")
  endif()
endforeach()
execute_process(COMMAND "${ICOTOOL}" -c -o "${ICO}" ${small} "--raw=${work}/256.png"
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "icotool could not make ${ICO}")
endif()
file(REMOVE_RECURSE "${work}")
