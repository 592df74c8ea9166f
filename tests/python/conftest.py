import importlib.util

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
    """The simulated board of this process, every channel stopped, the tick
    at its power-up 10 kHz."""
    board = dacbench.open("sim")
    for channel in range(3):
        board.stop(channel)
    board.set_tick(10000)
    return board


@pytest.fixture
def usb():
    """A Board over the real board's module (no request made), skipping the
    test where the build left that module out (no libusb-1.0)."""
    if importlib.util.find_spec("dacbench._usb") is None:
        pytest.skip("this build has no usb board (libusb-1.0 was missing)")
    return dacbench.open("usb")
