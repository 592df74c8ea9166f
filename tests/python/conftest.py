import pytest

import dacbench
from dacbench import _recording


@pytest.fixture
def recording():
    """The recording board library, with no calls and nothing scripted."""
    _recording.reset()
    yield _recording
    _recording.reset()


@pytest.fixture
def board(recording):
    """A Board over the recording board library."""
    return dacbench.Board(recording)


@pytest.fixture
def sim():
    """The test's own simulated board (DACBENCH_SIM_BOARD names it:
    tests/python/CMakeLists.txt), every channel stopped, the tick at its
    power-up 10 kHz."""
    board = dacbench.open("sim")
    for channel in range(3):
        board.stop(channel)
    board.set_tick(10000)
    return board
