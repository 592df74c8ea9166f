"""dacbench.Setup, Board.apply and Board.capture: the setup file every front
end writes, read with the same refusals as dacctl's, put on the board as
dacctl's setup apply puts it, and taken from the board's status blocks."""
import errno
import json
import pathlib

import pytest

import dacbench
from dacbench import RampRecord, Setup, SetupChannel
from recorder import Call, calls

EVERY_FIELD = pathlib.Path(__file__).resolve().parent.parent / "setups" / "every-field.json"

# The setup every-field.json holds, field by field.
CHANNELS = [
    SetupChannel(0, RampRecord(bias=1000, amplitude=30000, up=200, hold=50, down=25), "running"),
    SetupChannel(1, RampRecord(bias=2000, amplitude=40000, up=300, hold=0, down=255), "stopped"),
    SetupChannel(2, RampRecord(bias=65535, amplitude=0, up=65535, hold=65535, down=0), "loaded"),
]
EVERY_FIELD_SETUP = Setup(tick_hz=3000, channels=CHANNELS, note="bench 3: Prüfstand — every field")


def block(channel: SetupChannel, divisor=1333) -> bytes:
    """The status block a board answers for a channel of a setup."""
    running = channel.state == "running"
    return (bytes([channel.channel, 0x02 | running, running, 1, 0, 0])
            + divisor.to_bytes(2, "little") + bytes(4) + channel.ramp.encode() + b"\x00")


def test_a_setup_file_reads_field_by_field_and_is_written_as_it_was(tmp_path):
    setup = Setup.load(EVERY_FIELD)
    assert setup == EVERY_FIELD_SETUP
    assert (setup.tick_hz, setup.channels, setup.note) == (3000, CHANNELS, EVERY_FIELD_SETUP.note)
    assert setup.channels[1].ramp.down == 255 and setup.channels[2].state == "loaded"
    assert setup.dumps() == EVERY_FIELD.read_text(encoding="utf-8")

    setup.save(tmp_path / "copy.json")
    assert Setup.load(tmp_path / "copy.json") == setup
    assert Setup.load(str(tmp_path / "copy.json").encode()) == setup
    setup.note = "changed"
    assert setup != Setup.load(tmp_path / "copy.json")
    # Left out: left alone.
    assert Setup() == Setup.loads('{"format": "dacbench-setup", "version": 1}')
    assert Setup().tick_hz is None and Setup().channels == []


@pytest.mark.parametrize("text, message", [
    ('{"format": "dacbench-setup", "version": 1, "channels": [{"channel": 0, "ramp": {"bias": 1, '
     '"amplitude": 2, "up": 3, "hold": 4, "down": 300}, "state": "running"}]}',
     "bench.json: channels[0].ramp.down: 300 is out of range: it takes 0 to 255"),
    ('{"format": "dacbench-setup", "version": 2, "gain": 1}',
     "bench.json: version: 2 is newer than this dacbench reads (1): open it with a newer dacbench"),
    ('{"format": "dacbench-setup", "version": 1, "tick": 10}',
     "bench.json: tick: unknown key; a setup takes format, version, tick_hz, channels and note"),
    ('{"format": "dacbench-setup"', "bench.json: line 1, column 28: syntax error while parsing "
     "object - unexpected end of input; expected '}'"),
])
def test_a_malformed_file_is_refused_naming_its_place(tmp_path, text, message):
    (tmp_path / "bench.json").write_text(text)
    with pytest.raises(ValueError) as raised:
        Setup.load(tmp_path / "bench.json")
    assert str(raised.value) == f"{tmp_path}/bench.json: {message.removeprefix('bench.json: ')}"
    with pytest.raises(ValueError) as again:
        Setup.loads(text, "bench.json")
    assert str(again.value) == message


def test_a_file_that_cannot_be_read_or_written_is_an_os_error(tmp_path):
    with pytest.raises(FileNotFoundError):
        Setup.load(tmp_path / "none.json")
    with pytest.raises(FileNotFoundError):
        EVERY_FIELD_SETUP.save(tmp_path / "none" / "bench.json")
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("make, message", [
    (lambda: Setup(tick_hz=61), "tick_hz: 61 is out of range: it takes 62 to 4000000"),
    (lambda: Setup(channels=[SetupChannel(0), SetupChannel(3)]),
     "channels[1].channel: 3 is out of range: it takes 0 to 2"),
    (lambda: Setup(channels=[SetupChannel(1), SetupChannel(1)]),
     "channels[1]: channel 1 is given twice (also channels[0])"),
    (lambda: SetupChannel(0, state="playing"),
     'state: "playing" is none of stopped, loaded, running'),
    (lambda: SetupChannel(70000), "channel: 70000 is out of range: it takes 0 to 65535"),
])
def test_fields_are_checked_as_a_file_is(make, message):
    with pytest.raises(ValueError) as raised:
        make()
    assert str(raised.value) == message
    setup = Setup(tick_hz=10000)
    with pytest.raises(ValueError):
        setup.tick_hz = 5000000
    assert setup.tick_hz == 10000, "a refused value changes nothing"


def test_apply_sends_the_tick_the_loads_then_starts_and_stops(board):
    board.apply(EVERY_FIELD_SETUP)
    assert calls() == [
        Call.write(value=0x8000, index=1333, null_buffer=True),
        Call.write(index=0, data=CHANNELS[0].ramp.encode()),
        Call.write(index=1, data=CHANNELS[1].ramp.encode()),
        Call.write(index=2, data=CHANNELS[2].ramp.encode()),
        Call.write(value=1, index=0, null_buffer=True),
        Call.write(value=2, index=1, null_buffer=True),
    ]
    with pytest.raises(TypeError):
        board.apply(EVERY_FIELD.read_text())


def test_a_failed_step_stops_the_apply_and_says_what_was_sent(board, recording):
    recording.script()
    recording.script()
    recording.script(status=errno.EPIPE)
    with pytest.raises(dacbench.BoardError) as raised:
        board.apply(EVERY_FIELD_SETUP)
    assert raised.value.errno == errno.EPIPE
    assert str(raised.value) == ("setup apply: step 3 of 6, ramp on channel 1 (sent before it: "
                                 "tick, ramp on channel 0): 32: Broken pipe")
    assert len(calls()) == 3


def test_capture_takes_the_setup_from_the_status_blocks(board, recording):
    for channel in CHANNELS:
        recording.script(data=block(channel))
    captured = board.capture()
    # The board keeps no note, and a channel that does not run is stopped.
    assert captured == Setup(tick_hz=3000, channels=CHANNELS[:2] + [
        SetupChannel(2, CHANNELS[2].ramp, "stopped")])
    assert calls() == [Call.read(index=i, data=block(c)) for i, c in enumerate(CHANNELS)]

    recording.reset()
    recording.script(data=block(CHANNELS[0]))
    recording.script(data=block(CHANNELS[1])[:8])
    recording.script(data=block(CHANNELS[2]))
    with pytest.warns(dacbench.CaptureWarning, match="^capture: channel 1: ramp and state not "
                      "read: its block does not fit the layout \"simulated board\": it is 8 "
                      "bytes, not 22$"):
        partial = board.capture()
    assert [c.channel for c in partial.channels] == [0, 2], "what was not read is left out"

    recording.reset()
    recording.script(status=errno.ENODEV)
    with pytest.raises(dacbench.BoardError, match="^capture: status on channel 0: 19: "):
        board.capture()


def test_capture_decodes_in_the_boards_own_layout(recording, tmp_path):
    # A board opened with a layout file is read in that layout, not in the
    # one the environment would choose.
    layout = json.loads(dacbench.StatusLayout.built_in().json())
    layout["name"] = "bench firmware"
    (tmp_path / "layout.json").write_text(json.dumps(layout), encoding="utf-8")
    board = dacbench.Board(recording, dacbench._core.choose_layout(
        str(tmp_path / "layout.json"), None, ""))
    recording.script(data=block(CHANNELS[0]))
    recording.script(data=block(CHANNELS[1])[:8])
    recording.script(data=block(CHANNELS[2]))
    with pytest.warns(dacbench.CaptureWarning, match="layout \"bench firmware\": it is 8 bytes"):
        assert board.capture().channels[0] == CHANNELS[0]


def test_apply_and_capture_reach_the_board_they_are_called_on():
    named, other = dacbench.open("sim", name="setups-named"), dacbench.open("sim")
    named.power_cycle()
    other.power_cycle()
    named.apply(EVERY_FIELD_SETUP)
    captured = named.capture()
    assert (captured.tick_hz, captured.channels[0]) == (3000, CHANNELS[0])
    assert other.capture().tick_hz == 10000, "the other board as it powers up"
