# The board's device library, built several ways with one shape: <X>Board.{h,cpp}
# holds the board class, <X>Library.cpp the C ABI shim that makes the shared
# argument checks (boardlib/BoardCalls.h) and calls the board.
include_guard(GLOBAL)

# Every board library exports the two calls of velquor.h and nothing else;
# the simulated board's adds its own calls (velquor-sim.h, velquor-sim.map),
# and a test double its control API.
set(VELQUOR_EXPORT_MAP ${PROJECT_SOURCE_DIR}/device/protocol/velquor.map)

# The board as the USB library looks for it, and the IDs and timeout it is
# built with, which the settings reader and the emulated board of the tests
# and benchmarks take too.
include(UsbIds)

# velquor_board_library(<name> SOURCES ... [LIBS ...] [DEFINITIONS ...]
#                       [EXPORT_MAP <file>])
#
# builds lib<name>.so (on Windows <name>.dll) from the sources, linked to the board-side protocol
# part only, exporting the two calls of velquor.h and nothing else. Its
# objects are also the target <name>-objects, for tests that put the board
# inside their own process. A library with calls of its own beside the two
# (the simulated board's, a test double's control API) names an EXPORT_MAP
# that adds exactly those.
function(velquor_board_library name)
  cmake_parse_arguments(B "" "EXPORT_MAP" "SOURCES;LIBS;DEFINITIONS" ${ARGN})
  if(NOT B_EXPORT_MAP)
    set(B_EXPORT_MAP ${VELQUOR_EXPORT_MAP})
  endif()
  add_library(${name}-objects OBJECT ${B_SOURCES})
  target_compile_definitions(${name}-objects PUBLIC VELQUOR_BUILDING_LIBRARY
                                             PRIVATE ${B_DEFINITIONS})
  # Its headers are found from the folders of its sources, and BoardCalls.h.
  set(folders ${PROJECT_SOURCE_DIR}/boardlib)
  foreach(source IN LISTS B_SOURCES)
    get_filename_component(source ${source} ABSOLUTE)
    get_filename_component(folder ${source} DIRECTORY)
    list(APPEND folders ${folder})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  target_include_directories(${name}-objects PUBLIC ${folders})
  target_link_libraries(${name}-objects PUBLIC device_protocol ${B_LIBS}
                                        PRIVATE dacbench_warnings)

  add_library(${name} SHARED)
  target_link_libraries(${name} PRIVATE ${name}-objects)
  target_include_directories(${name} INTERFACE ${folders})
  if(WIN32)
    # <name>.dll, as a vendor's library is named there; what it exports is
    # what VELQUOR_API marks dllexport.
    set_target_properties(${name} PROPERTIES PREFIX "")
  else()
    target_link_options(${name} PRIVATE -Wl,--version-script=${B_EXPORT_MAP})
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${B_EXPORT_MAP})
  endif()
endfunction()

# velquor_usb_board_library(<name> [DEFINITIONS ...])
#
# The real board's library over libusb-1.0. Besides libvelquor.so itself, the
# benchmark builds one that opens the board afresh for every request
# (VELQUOR_USB_OPEN_PER_REQUEST), the tests one whose system board.conf is at
# a path of their own (VELQUOR_USB_TEST_SYSTEM_SETTINGS).
function(velquor_usb_board_library name)
  cmake_parse_arguments(U "" "" "DEFINITIONS" ${ARGN})
  velquor_board_library(${name}
    SOURCES ${PROJECT_SOURCE_DIR}/boardlib/usb/UsbBoard.cpp
            ${PROJECT_SOURCE_DIR}/boardlib/usb/UsbBoard.h
            ${PROJECT_SOURCE_DIR}/boardlib/usb/UsbLibrary.cpp
    LIBS usb_boards PkgConfig::LIBUSB
    DEFINITIONS ${U_DEFINITIONS})
endfunction()

# velquor_link_board(<target> <board library>)
#
# The board library that answers <target>'s requests, stated where the
# executable is defined. It goes on the link line after every appearance of
# the host's request set, whose two calls it defines (device/CMakeLists.txt
# links device_requests to its consumer's VELQUOR_BOARD): the linker keeps a
# shared library only if something before it needs it, and a library that
# links the request set itself (the window, the transcripts) may bring it
# in late.
function(velquor_link_board target board)
  set_property(TARGET ${target} PROPERTY VELQUOR_BOARD ${board})
  # Directly too: a board linked as objects (the tests') comes in only so.
  target_link_libraries(${target} PRIVATE device_requests ${board})
endfunction()
