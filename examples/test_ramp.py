"""A rig's first hardware-in-the-loop test, to copy and grow: it outputs a
ramp and checks that the channel's output moves, then stops it.

    DACBENCH_TEST_BOARD=sim python3 -m pytest examples/test_ramp.py   # no hardware
    DACBENCH_TEST_BOARD=usb python3 -m pytest examples/test_ramp.py   # the real board

The board fixture picks the board from DACBENCH_TEST_BOARD ("sim" when it is
not set, so that nothing reaches hardware unasked) and stops every channel
after each test, whatever the test did. The output is read from the status
block as the simulated board lays it out (bytes 4-5, least significant
first; see dacbench's README); check that your board's firmware does the same.
"""
import os
import time

import pytest

import dacbench

CHANNEL = 1
RUNNING = 0x01  # status block byte 1, bit 0


@pytest.fixture
def board():
    board = dacbench.open(os.environ.get("DACBENCH_TEST_BOARD", "sim"))
    yield board
    for channel in range(3):
        board.stop(channel)


def output(board, channel):
    """The code the channel's DAC drives now."""
    return int.from_bytes(board.status(channel)[4:6], "little")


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
    assert board.status(CHANNEL)[1] & RUNNING

    start = output(board, CHANNEL)
    assert wait_for(lambda: output(board, CHANNEL) > start)


def test_stop_returns_the_output_to_the_bias(board):
    board.output_ramp(CHANNEL, dacbench.RampRecord(bias=2000))
    board.stop(CHANNEL)
    assert not board.status(CHANNEL)[1] & RUNNING
    assert output(board, CHANNEL) == 2000


def test_the_board_refuses_a_channel_it_does_not_have(board):
    with pytest.raises(dacbench.BoardError) as refused:
        board.start(3)
    assert refused.value.errno == 32  # EPIPE: the board stalled the request
