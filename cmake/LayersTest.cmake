# The test that the layers hold in what the build made (tests/check-layers.sh):
# below the front ends (the board libraries, usb/ and what they are built
# from) nothing reaches above device_protocol and platform. On Linux and in
# the Windows build alike, with that build's nm.
include_guard(GLOBAL)

function(dacbench_layers_test)
  set(libraries $<TARGET_FILE:velquor-sim>)
  set(archives $<TARGET_FILE:sim_board_state> $<TARGET_FILE:device_protocol>
      $<TARGET_FILE:platform>)
  if(TARGET velquor)
    list(APPEND libraries $<TARGET_FILE:velquor>)
    list(APPEND archives $<TARGET_FILE:usb_settings> $<TARGET_FILE:usb_boards>)
  endif()
  add_test(NAME layers
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/check-layers.sh ${CMAKE_NM}
                   ${libraries} -- ${archives})
endfunction()
