# Benchmarks, each run beside a peer doing the same work on the same machine,
# all by one target, `bench` (bench/CMakeLists.txt):
#
#   dacbench_benchmark(foo_bench SOURCES foo_bench.cpp LIBS foo [PEER foo_peer.py]
#                      [BOARD velquor-sim] [OWN_MAIN])
#
# foo_bench is a Google Benchmark program; each benchmark reports its work with
# state.SetBytesProcessed(). A peer is either a Python script, run with the
# same python3, that prints one JSON object a line for each benchmark it has a
# peer for: {"name": "<benchmark name>", "peer": "<what it ran>",
# "bytes_per_second": <number>}, for one timed repetition when its first
# argument is 1; or a benchmark of the same program named
# "peer/<benchmark name>", whose label says what it ran; or the peer timed in
# the benchmark's own loop, reported in a "peer_bytes_per_second" counter.
# BOARD names the board library that answers the requests of programs that
# make any; OWN_MAIN is for programs with a main() of their own.
#
#   dacbench_run_benchmark(<target> [peer script])
#
# puts a benchmark program made some other way into `make bench`, and
#
#   dacbench_startup_benchmark(name OURS dacbench-sim PEER minimal_window)
#
# a window's start-up against a peer window, and
#
#   dacbench_figures_benchmark(<target>)
#
# a program that measures ours and its peer itself, taking turns, and prints
# one JSON object a figure: {"name": ..., "unit": ..., "ours": <number>,
# "peer": <number>, "peer_label": "<what the peer ran>", "goal": <number>,
# "higher_is_better": <bool>} (peer, peer_label and goal may be left out).
include_guard(GLOBAL)

function(dacbench_benchmark name)
  cmake_parse_arguments(B "OWN_MAIN" "PEER;BOARD" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark dacbench_warnings)
  if(B_BOARD)
    velquor_link_board(${name} ${B_BOARD})
  endif()
  if(NOT B_OWN_MAIN)
    target_link_libraries(${name} PRIVATE benchmark::benchmark_main)
  endif()
  dacbench_run_benchmark(${name} ${B_PEER})
endfunction()

function(dacbench_run_benchmark target)
  set(peer "")
  if(ARGC GREATER 1)
    get_filename_component(peer ${ARGV1} ABSOLUTE)
  endif()
  set_property(TARGET bench APPEND PROPERTY DACBENCH_BENCHMARKS
               "${target}\t$<TARGET_FILE:${target}>\t${peer}")
  add_dependencies(bench ${target})
endfunction()

# Start-up of a window program from its start to its first frame, and its idle
# memory, against a peer window program, both reporting their first frame
# through ReportFirstFrameWhenAsked (app/FirstFrame.h).
function(dacbench_startup_benchmark name)
  cmake_parse_arguments(S "" "OURS;PEER" "" ${ARGN})
  set_property(TARGET bench APPEND PROPERTY DACBENCH_BENCHMARKS
               "${name}\t$<TARGET_FILE:${S_OURS}>\t$<TARGET_FILE:${S_PEER}>\tstartup")
  add_dependencies(bench ${S_OURS} ${S_PEER})
endfunction()

function(dacbench_figures_benchmark target)
  set_property(TARGET bench APPEND PROPERTY DACBENCH_BENCHMARKS
               "${target}\t$<TARGET_FILE:${target}>\t\tfigures")
  add_dependencies(bench ${target})
endfunction()
