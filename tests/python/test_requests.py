"""Each Board method against the recording board library: the exact calls
that cross the boundary, what comes back, how a status other than 0 is
raised, and input refused before anything is sent."""
import errno
import pathlib
import re
import sys

import pytest

import dacbench
from dacbench import RampRecord
from recorder import Call, calls

DEFAULT_RECORD = bytes.fromhex("88 13 60 EA F4 01 64 00 32")


class Two:
    """An integer that is not an int, as numpy's are."""

    def __index__(self):
        return 2


@pytest.mark.parametrize("send, expected", [
    (lambda b: b.status(2), Call.read(index=2)),
    (lambda b: b.status(0, length=4), Call.read(count=4)),
    (lambda b: b.status(1, 0), Call.read(index=1, count=0)),
    (lambda b: b.write(1, b"\x01\xab"), Call.write(index=1, data=b"\x01\xab")),
    (lambda b: b.write(2, bytearray(b"\x05")), Call.write(index=2, data=b"\x05")),
    # No bytes: no data stage, but a buffer all the same, as the window sends it.
    (lambda b: b.write(2), Call.write(index=2)),
    (lambda b: b.load_ramp(1, RampRecord()), Call.write(index=1, data=DEFAULT_RECORD)),
    (lambda b: b.load_ramp(0, b"\x01\x02"), Call.write(data=b"\x01\x02")),
    (lambda b: b.output_ramp(2, RampRecord(bias=0x1234, down=0)),
     Call.write(value=1, index=2, data=bytes.fromhex("34 12 60 EA F4 01 64 00 00"))),
    (lambda b: b.output_ramp(7, memoryview(DEFAULT_RECORD)),
     Call.write(value=1, index=7, data=DEFAULT_RECORD)),
    (lambda b: b.start(1), Call.write(value=1, index=1, null_buffer=True)),
    (lambda b: b.stop(2), Call.write(value=2, index=2, null_buffer=True)),
    (lambda b: b.stop(Two()), Call.write(value=2, index=2, null_buffer=True)),
    (lambda b: b.set_tick(10000), Call.write(value=0x8000, index=400, null_buffer=True)),
    (lambda b: b.set_tick(62), Call.write(value=0x8000, index=64516, null_buffer=True)),
    (lambda b: b.raw_in(0x12, 0x3456, 0x789A, 3),
     Call.read(request=0x12, value=0x3456, index=0x789A, count=3)),
    (lambda b: b.raw_out(0xC6, 0x8000, 400), Call.write(value=0x8000, index=400)),
    (lambda b: b.raw_out(0, 0xFFFF, 0xFFFF, b"\x00\xff"),
     Call.write(request=0, value=0xFFFF, index=0xFFFF, data=b"\x00\xff")),
])
def test_each_sendmakes_exactly_its_call(board, send, expected):
    send(board)
    assert calls() == [expected]


def test_reads_return_what_the_board_answered(board, recording):
    block = bytes(range(22))
    recording.script(data=block)
    assert board.status(1) == block
    recording.script(data=block)
    assert board.status(1, length=4) == block[:4]
    recording.script(data=b"\x01\x02")
    assert board.raw_in(0xC6, 0, 0, 8) == b"\x01\x02"
    # A library that reports more than was asked is trusted only that far.
    recording.script(data=block, reported_count=1000)
    assert board.status(0, length=3) == block[:3]


def test_status_block_reads_the_whole_block_and_decodes_it(board, recording):
    block = dacbench.StatusBlock(bytes.fromhex("01 01 01 01 34 12") + bytes(16))
    recording.script(data=block.encode())
    assert board.status_block(1) == block
    recording.script(data=block.encode())
    assert board.read_status(1) == block
    # An answer cut short is no block: said so, not read past its end.
    recording.script(data=block.encode()[:4])
    with pytest.raises(dacbench.StatusNotDecoded, match="it is 4 bytes, not 22$"):
        board.read_status(1)
    assert calls() == [Call.read(index=1, data=block.encode()),
                       Call.read(index=1, data=block.encode()),
                       Call.read(index=1, data=block.encode()[:4])]


def test_read_status_asks_for_the_layouts_size_and_decodes_in_it(recording, tmp_path):
    path = tmp_path / "fw2.json"
    path.write_text('{"name": "fw2", "size": 3, "fields": ['
                    '{"name": "level", "offset": 0, "type": "u16le"},'
                    '{"type": "bits", "offset": 2, "bits": {"armed": 7}}]}')
    board = dacbench.Board(recording, dacbench._core.choose_layout(str(path), None, ""))
    recording.script(data=b"\x10\x00\x80")
    assert board.read_status(2) == {"level": 16, "armed": True}
    assert calls() == [Call.read(index=2, count=3, data=b"\x10\x00\x80")]


@pytest.mark.parametrize("hz, divisor, real_hz", [
    (10000, 400, 10000.0), (3000, 1333, 3000.75), (62, 64516, 62.0), (4000000, 1, 4000000.0),
])
def test_set_tick_returns_the_divisor_and_the_rate_it_gives(board, hz, divisor, real_hz):
    tick = board.set_tick(hz)
    assert tick == (divisor, pytest.approx(real_hz, abs=0.01))
    assert (tick.divisor, tick.hz) == tuple(tick) and isinstance(tick, dacbench.Tick)


@pytest.mark.parametrize("send, operation", [
    (lambda b: b.status(2), "status on channel 2"),
    (lambda b: b.write(1, b"\x01"), "write on channel 1"),
    (lambda b: b.load_ramp(1, RampRecord()), "ramp on channel 1"),
    (lambda b: b.output_ramp(2, b""), "ramp on channel 2"),
    (lambda b: b.start(7), "start on channel 7"),
    (lambda b: b.stop(0), "stop on channel 0"),
    (lambda b: b.set_tick(10000), "tick"),
    (lambda b: b.raw_in(0xC6, 0, 5, 1), "raw in on index 5"),
    (lambda b: b.raw_out(0xC6, 0x8000, 400), "raw out on index 400"),
])
def test_every_status_is_raised_as_board_error(board, recording, send, operation):
    recording.script(status=errno.EPIPE)
    with pytest.raises(OSError) as raised:
        send(board)
    error = raised.value
    assert type(error) is dacbench.BoardError
    assert (error.errno, error.strerror, error.operation) == (errno.EPIPE, "Broken pipe", operation)
    assert str(error) == f"{operation}: 32: Broken pipe"
    assert len(calls()) == 1


@pytest.mark.parametrize("status, text", [
    (errno.ENODEV, "No such device"),
    (errno.ETIMEDOUT, "Connection timed out"),
    (0xFFFFFFFF, "Unknown error 4294967295"),
])
def test_board_error_carries_the_status_and_the_c_librarys_text(board, recording, status, text):
    recording.script(status=status)
    with pytest.raises(dacbench.BoardError) as raised:
        board.start(1)
    assert (raised.value.errno, raised.value.strerror) == (status, text)
    assert str(raised.value) == f"start on channel 1: {status}: {text}"


BAD_INPUT = [
    (lambda b: b.status(-1), ValueError, "channel: -1 is out of range: it takes 0 to 65535"),
    (lambda b: b.start(65536), ValueError, "channel: 65536 is out of range: it takes 0 to 65535"),
    (lambda b: b.stop(2**40), ValueError, "channel: '1099511627776' is not a valid integer value"),
    (lambda b: b.status(0, length=65536), ValueError,
     "length: 65536 is out of range: it takes 0 to 65535"),
    (lambda b: b.set_tick(61), ValueError,
     "The tick rate 61 Hz is out of range: the board takes 62 to 4000000 Hz"),
    (lambda b: b.set_tick(4000001), ValueError,
     "The tick rate 4000001 Hz is out of range: the board takes 62 to 4000000 Hz"),
    (lambda b: b.set_tick(-5), ValueError,
     "The tick rate -5 Hz is out of range: the board takes 62 to 4000000 Hz"),
    (lambda b: b.set_tick(0), ValueError, "Division by zero"),
    (lambda b: b.set_tick(2**31), ValueError, "hz: '2147483648' is not a valid integer value"),
    (lambda b: b.raw_in(256, 0, 0, 1), ValueError, "request: 256 is out of range: it takes 0 to 255"),
    (lambda b: b.raw_out(0xC6, 65536, 0), ValueError,
     "value: 65536 is out of range: it takes 0 to 65535"),
    (lambda b: b.raw_out(0xC6, 0, -1), ValueError, "index: -1 is out of range: it takes 0 to 65535"),
    (lambda b: b.status("1"), TypeError, "'str' object cannot be interpreted as an integer"),
    (lambda b: b.set_tick(1e4), TypeError, "'float' object cannot be interpreted as an integer"),
    (lambda b: b.write(1, "01 02"), TypeError, "a bytes-like object is required, not 'str'"),
    (lambda b: b.load_ramp(1, 5), TypeError, "a bytes-like object is required, not 'int'"),
]


@pytest.mark.parametrize("send, error, message", BAD_INPUT)
def test_bad_input_is_refused_and_nothing_is_sent(board, send, error, message):
    with pytest.raises(error) as raised:
        send(board)
    assert str(raised.value) == message
    assert calls() == []


@pytest.mark.parametrize("send, error, message", BAD_INPUT)
def test_a_board_chosen_by_serial_refuses_alike(serial_board, send, error, message):
    # Refused in the board's own process, and said here in the same words.
    with pytest.raises(error) as raised:
        send(serial_board)
    assert str(raised.value) == message


def test_the_package_knows_its_version():
    project = pathlib.Path(__file__).parents[2].joinpath("CMakeLists.txt").read_text()
    assert dacbench.__version__ == re.search(r"project\(dacbench VERSION (\S+)", project)[1]


def test_open_knows_the_two_boards(usb):
    with pytest.raises(ValueError, match="unknown board 'recording': choose one of usb, sim"):
        dacbench.open("recording")
    assert dacbench.open("sim").kind == "sim"
    assert usb.kind == "usb"  # found by its first request, not here
    assert usb.serial is None


def test_a_board_the_build_left_out_says_so(monkeypatch):
    monkeypatch.setitem(sys.modules, "dacbench._usb", None)  # as if never built
    with pytest.raises(ModuleNotFoundError, match="^this build of dacbench has no usb board: "):
        dacbench.open("usb")


@pytest.mark.parametrize("board, serial, error, message", [
    ("sim", "A7", ValueError, "serial chooses among USB boards; the sim board has none"),
    ("usb", 7, TypeError, "serial must be a str, not 'int'"),
    ("usb", "", ValueError, "serial '' is no serial number: "),
    ("usb", " A7", ValueError, "serial ' A7' is no serial number: "),
    ("usb", "A7\nusb-id = 1:1", ValueError, "serial 'A7\\nusb-id = 1:1' is no serial number: "),
])
def test_a_serial_number_that_cannot_be_ones_is_refused(board, serial, error, message):
    with pytest.raises(error) as raised:
        dacbench.open(board, serial=serial)
    assert str(raised.value).startswith(message)
