"""The module on the simulated board (a ramp that moves, the board's own
refusals), and boards of two libraries side by side in one process."""
import errno
import subprocess
import sys
import time

import pytest

import dacbench
from dacbench import RampRecord
from recorder import Call, calls

def test_an_output_ramp_moves_and_stop_returns_to_the_bias(sim):
    assert sim.set_tick(1000) == (4000, 1000.0)
    # Rising one step a millisecond for a minute: any wait finds it higher.
    sim.output_ramp(1, RampRecord(bias=1000, amplitude=60000, up=60000, hold=0, down=0))
    first = sim.status_block(1)
    assert (first.channel, first.running, first.phase, first.divisor) == (1, True, "up", 4000)
    deadline = time.monotonic() + 5
    while sim.status_block(1).output <= first.output and time.monotonic() < deadline:
        time.sleep(0.01)
    assert sim.status_block(1).output > first.output

    sim.stop(1)
    block = sim.status_block(1)
    assert (block.running, block.phase, block.output) == (False, "stopped", 1000)


@pytest.mark.parametrize("send, operation", [
    (lambda b: b.start(3), "start on channel 3"),
    (lambda b: b.load_ramp(0, b"\x01"), "ramp on channel 0"),
    (lambda b: b.write(1, b"\x01\x02"), "write on channel 1"),
    (lambda b: b.raw_out(0x12, 0, 0), "raw out on index 0"),
])
def test_what_the_board_refuses_is_a_broken_pipe(sim, send, operation):
    with pytest.raises(dacbench.BoardError) as raised:
        send(sim)
    assert raised.value.errno == errno.EPIPE
    assert str(raised.value) == f"{operation}: 32: Broken pipe"


def test_each_board_reaches_only_its_own_library(sim, recording, usb):
    recorded = dacbench.Board(recording)  # and usb's library is in the process too

    sim.output_ramp(2, RampRecord())
    sim.status(2)
    assert calls() == []

    recorded.stop(2)
    assert calls() == [Call.write(value=2, index=2, null_buffer=True)]
    assert sim.status_block(2).running  # the stop went to the recording library only

    block = bytes(range(100, 122))
    recording.script(data=block)
    assert recorded.status(2) == block
    assert sim.status_block(2).channel == 2
    assert usb.kind == "usb" and len(calls()) == 2


def test_a_board_library_in_the_global_scope_does_not_capture_another_boards_calls():
    # The recording library loaded with RTLD_GLOBAL would take the simulated
    # board's calls; the simulated board's module refuses to load instead.
    script = ("import os, sys; sys.setdlopenflags(os.RTLD_GLOBAL | os.RTLD_NOW); "
              "from dacbench import _recording; import dacbench; dacbench.open('sim')")
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert run.returncode == 1
    assert ("ImportError: dacbench._sim: its board calls bind to another board library than "
            "libvelquor-sim.so") in run.stderr
