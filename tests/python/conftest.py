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
    """The test's own simulated board (DACBENCH_SIM_BOARD names it:
    tests/python/CMakeLists.txt), as it powers up."""
    board = dacbench.open("sim")
    board.power_cycle()
    return board


def skip_without_usb():
    """Skips the test where the build left the real board's module out (no
    libusb-1.0)."""
    if importlib.util.find_spec("dacbench._usb") is None:
        pytest.skip("this build has no usb board (libusb-1.0 was missing)")


@pytest.fixture
def usb():
    """A Board over the real board's module (no request made)."""
    skip_without_usb()
    return dacbench.open("usb")


@pytest.fixture
def no_usb_board(monkeypatch):
    """Settings that name IDs no board has, so that a real board on this
    machine is never used."""
    skip_without_usb()
    monkeypatch.setenv("DACBENCH_BOARD", "0:0")


@pytest.fixture(scope="module")
def serial_board():
    """A board chosen by serial number, whose process finds no board (its
    settings name IDs no board has); one for the module's tests."""
    skip_without_usb()
    with pytest.MonkeyPatch.context() as env:
        env.setenv("DACBENCH_BOARD", "0:0")
        return dacbench.open("usb", serial="A7")
