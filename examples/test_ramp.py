"""A rig's first hardware-in-the-loop test, to copy and grow: it outputs a
ramp and checks that the channel's output moves, then stops it.

    DACBENCH_TEST_BOARD=sim /usr/bin/python3 -m pytest examples/test_ramp.py   # no hardware
    DACBENCH_TEST_BOARD=usb /usr/bin/python3 -m pytest examples/test_ramp.py   # the real board

(Run it with the python3 that dacbench was built for, Debian's
/usr/bin/python3: another one first on PATH cannot import it.)

The board fixture picks the board from DACBENCH_TEST_BOARD ("sim" when it is
not set, so that nothing reaches hardware unasked), skips every test, saying
why, when no such board is attached, and stops every channel after each test,
whatever the test did. The simulated board is one of this file's own name,
powered up afresh, so that the tests never stop what the window or another
script runs on the shared boards. The output is read from the status block as the
simulated board lays it out (dacbench's docs/simulated-board.md, "The status
block"); check that your board's firmware does the same.
"""
import errno
import os
import time

import pytest

import dacbench

CHANNEL = 1


@pytest.fixture
def board():
    name = os.environ.get("DACBENCH_TEST_BOARD", "sim")
    if name == "sim":
        board = dacbench.open(name, name="example-test-ramp")
        board.power_cycle()
    else:
        board = dacbench.open(name)
    try:
        board.status(0)  # the first request finds the board
    except dacbench.BoardError as error:
        if error.errno != errno.ENODEV:
            raise  # there, but not working: a failure to see, not to skip
        pytest.skip(f"no {name} board is attached ({error}); "
                    "dacbench's docs/real-board.md says which board the library looks for")
    yield board
    for channel in range(3):
        board.stop(channel)


def output(board, channel):
    """The code the channel's DAC drives now."""
    return board.status_block(channel).output


def wait_for(condition, seconds=5.0):
    """Polls `condition` until it holds or `seconds` pass; never asserts on time."""
    deadline = time.monotonic() + seconds
    while not condition() and time.monotonic() < deadline:
        time.sleep(0.01)
    return condition()


def test_output_ramp_moves_the_output(board):
    divisor, hz = board.set_tick(1000)
    assert divisor == 4000 and hz == pytest.approx(1000)
    # One code a tick for a minute: the output only rises while we look.
    ramp = dacbench.RampRecord(bias=1000, amplitude=60000, up=60000, hold=0, down=0)
    board.output_ramp(CHANNEL, ramp)
    assert board.status_block(CHANNEL).running

    start = output(board, CHANNEL)
    assert wait_for(lambda: output(board, CHANNEL) > start)


def test_stop_returns_the_output_to_the_bias(board):
    board.output_ramp(CHANNEL, dacbench.RampRecord(bias=2000))
    board.stop(CHANNEL)
    block = board.status_block(CHANNEL)
    assert not block.running
    assert block.output == 2000


def test_the_board_refuses_a_channel_it_does_not_have(board):
    with pytest.raises(dacbench.BoardError) as refused:
        board.start(3)
    assert refused.value.errno == errno.EPIPE  # the board stalled the request
