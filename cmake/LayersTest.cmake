# The test that the layers hold in what the build made (tests/check-layers.sh):
# below the front ends (the board libraries, usb/ and what they are built
# from) nothing reaches above device_protocol and platform. On Linux and in
# the Windows build alike, with that build's nm.
include_guard(GLOBAL)

function(dacbench_layers_test)
  set(libraries $<TARGET_FILE:velquor-sim>)
  set(archives $<TARGET_FILE:boardlib_sim_state> $<TARGET_FILE:device_protocol>
      $<TARGET_FILE:platform>)
  if(TARGET velquor)
    list(APPEND libraries $<TARGET_FILE:velquor>)
    list(APPEND archives $<TARGET_FILE:usb_settings> $<TARGET_FILE:usb_boards>)
  endif()
  add_test(NAME layers
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/check-layers.sh ${CMAKE_NM}
                   ${libraries} -- ${archives})
endfunction()

# The programs on the simulated board hold no board store of their own
# (tests/check-no-board-store.sh): dacctl-sim and the Python module's _sim
# reach it through libvelquor-sim's own calls.
function(dacbench_no_board_store_test)
  set(programs $<TARGET_FILE:dacctl-sim>)
  if(TARGET python_sim)
    list(APPEND programs $<TARGET_FILE:python_sim>)
  endif()
  add_test(NAME no_board_store
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/check-no-board-store.sh ${CMAKE_NM}
                   ${programs})
endfunction()
