"""The module on the simulated board (a ramp that moves, the board's own
refusals, its power cycle and where it lives, shared with other processes),
and boards of two libraries side by side in one process."""
import errno
import os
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


def power_up_block(channel):
    return dacbench.StatusBlock(bytes([channel, 0, 0, 1, 0, 0, 0x90, 0x01]) + bytes(14))


def test_a_power_cycle_from_another_process_stops_what_this_one_started(sim):
    sim.set_tick(1000)
    sim.output_ramp(1, RampRecord(up=60000))
    with pytest.raises(dacbench.BoardError):
        sim.start(5)  # a refusal, counted
    assert sim.status_block(1).running and sim.status_block(0).refusals == 1

    script = "import dacbench; dacbench.open('sim').power_cycle()"
    subprocess.run([sys.executable, "-c", script], check=True)
    assert [sim.status_block(c) for c in range(3)] == [power_up_block(c) for c in range(3)]


def test_it_lives_in_a_file_of_its_name_in_the_runtime_folder(sim):
    expected = os.path.join(os.environ["XDG_RUNTIME_DIR"], "dacbench",
                            "sim-" + os.environ["DACBENCH_SIM_BOARD"])
    assert sim.location == expected
    assert os.path.isfile(expected)


def test_a_variable_that_names_no_board_is_refused_at_open():
    script = """if True:
        import dacbench
        try:
            dacbench.open("sim")
        except ValueError as error:
            print(error)
    """
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                         env=dict(os.environ, DACBENCH_SIM_BOARD="no board"), check=True)
    assert run.stdout.splitlines() == [
        "DACBENCH_SIM_BOARD 'no board' is no board name: one is 1 to 64 letters, digits, - and _"]


@pytest.mark.parametrize("kind", ["usb", "serial_board", "board"])
def test_only_the_simulated_board_can_be_power_cycled_from_here(request, kind):
    other = request.getfixturevalue(kind)  # usb, usb by serial number, recording
    assert other.location is None
    with pytest.raises(NotImplementedError, match="cannot be power-cycled from here"):
        other.power_cycle()


def test_each_name_is_a_board_of_its_own_and_the_variable_is_read_at_each_open(monkeypatch):
    named = dacbench.open("sim", name="python-named")
    named.power_cycle()
    named.set_tick(1000)
    assert (named.name, named.location) == (
        "python-named", os.path.join(os.environ["XDG_RUNTIME_DIR"], "dacbench", "sim-python-named"))
    assert repr(named) == "<dacbench.Board 'sim' name='python-named'>"

    monkeypatch.setenv("DACBENCH_SIM_BOARD", "python-other")
    other = dacbench.open("sim")
    other.power_cycle()
    assert other.name == "python-other"
    assert other.status_block(0).divisor == 400  # not the named board's tick
    assert named.status_block(0).divisor == 4000
    assert dacbench.open("sim", name="python-named").status_block(0).divisor == 4000


@pytest.mark.parametrize("how, message", [
    (dict(name="no board"), "name 'no board' is no board name: one is 1 to 64 letters, digits, "
                            "- and _"),
    (dict(name=""), "name '' is no board name: one is 1 to 64 letters, digits, - and _"),
    (dict(name="x" * 65), "name '" + "x" * 65 + "' is no board name: one is 1 to 64 letters, "
                          "digits, - and _"),
])
def test_a_name_that_is_no_board_name_is_refused_at_open(how, message):
    with pytest.raises(ValueError) as raised:
        dacbench.open("sim", **how)
    assert str(raised.value) == message


def test_a_name_chooses_only_a_simulated_board():
    with pytest.raises(ValueError, match="name chooses among simulated boards; the usb board"):
        dacbench.open("usb", name="x")


def test_a_closed_board_refuses_every_request(sim):
    with sim as board:
        board.start(0)
    assert repr(board).endswith(" closed>") and board.closed
    for request in (lambda: board.status(0), lambda: board.stop(0), lambda: board.set_tick(1000),
                    board.power_cycle, lambda: board.location):
        with pytest.raises(ValueError, match="^the board is closed$"):
            request()
    board.close()  # again: nothing
    assert dacbench.open("sim").status_block(0).running  # other Boards go on
