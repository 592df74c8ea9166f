"""RampRecord, StatusBlock and the byte-text functions: the same rules and
messages as the window's fields and dacctl's arguments, and values that
copy, pickle and cross to other processes."""
import ast
import copy
import json
import multiprocessing
import pathlib
import pickle

import pytest

import dacbench
from dacbench import RampRecord, StatusBlock, _core, format_hex_bytes, parse_hex_bytes

DEFAULT_RECORD = bytes.fromhex("88 13 60 EA F4 01 64 00 32")
# Channel 2, running and loaded, ramping down: output 0x1234, divisor 400,
# 0x01020304 ticks, the default record, 7 refusals.
BLOCK = bytes.fromhex("02 03 03 01 34 12 90 01 04 03 02 01") + DEFAULT_RECORD + b"\x07"


def test_the_default_record_is_the_windows():
    record = RampRecord()
    assert (record.bias, record.amplitude, record.up, record.hold, record.down) == (
        5000, 60000, 500, 100, 50)
    assert record.encode() == DEFAULT_RECORD
    assert RampRecord.decode(DEFAULT_RECORD) == record
    assert repr(record) == "RampRecord(bias=5000, amplitude=60000, up=500, hold=100, down=50)"


@pytest.mark.parametrize("fields, encoded", [
    (dict(bias=0, amplitude=0, up=0, hold=0, down=0), "00 00 00 00 00 00 00 00 00"),
    (dict(bias=65535, amplitude=65535, up=65535, hold=65535, down=255),
     "FF FF FF FF FF FF FF FF FF"),
    (dict(bias=0x0102, amplitude=0x0304, up=0x0506, hold=0x0708, down=0x09),
     "02 01 04 03 06 05 08 07 09"),
])
def test_records_round_trip_least_significant_byte_first(fields, encoded):
    record = RampRecord(**fields)
    assert record.encode() == bytes.fromhex(encoded)
    for data in (record.encode(), bytearray(record.encode()), memoryview(record.encode())):
        assert RampRecord.decode(data) == record


@pytest.mark.parametrize("fields, message", [
    (dict(bias=-1), "The bias -1 is out of range: the record takes 0 to 65535"),
    (dict(bias=65536), "The bias 65536 is out of range: the record takes 0 to 65535"),
    (dict(amplitude=70000), "The amplitude 70000 is out of range: the record takes 0 to 65535"),
    (dict(up=65536), "The ramp up 65536 is out of range: the record takes 0 to 65535"),
    (dict(hold=-1), "The hold duration -1 is out of range: the record takes 0 to 65535"),
    (dict(down=256), "The ramp down 256 is out of range: the record takes 0 to 255"),
    (dict(down=2**32), "down: '4294967296' is not a valid integer value"),
])
def test_a_field_outside_its_width_is_refused_not_wrapped(fields, message):
    with pytest.raises(ValueError) as raised:
        RampRecord(**fields)
    assert str(raised.value) == message


@pytest.mark.parametrize("data, message", [
    (DEFAULT_RECORD[:8], "a ramp record is 9 bytes, not 8"),
    (DEFAULT_RECORD + b"\x00", "a ramp record is 9 bytes, not 10"),
    (b"", "a ramp record is 9 bytes, not 0"),
])
def test_decode_takes_nine_bytes_only(data, message):
    with pytest.raises(ValueError, match=message):
        RampRecord.decode(data)


def test_records_are_values():
    assert RampRecord(bias=1) == RampRecord(bias=1)
    assert RampRecord(bias=1) != RampRecord(bias=2)
    assert RampRecord() != DEFAULT_RECORD
    assert len({RampRecord(), RampRecord(), RampRecord(down=0)}) == 2
    with pytest.raises(AttributeError):
        RampRecord().bias = 1
    with pytest.raises(TypeError):
        RampRecord(bias=1.5)


def test_a_status_block_decodes_into_its_fields():
    block = StatusBlock(BLOCK)
    assert (block.channel, block.running, block.loaded, block.phase) == (2, True, True, "down")
    assert (block.output, block.divisor, block.ticks) == (0x1234, 400, 0x01020304)
    assert block.refusals == 7
    assert block.ramp == RampRecord()
    assert block.encode() == BLOCK
    assert repr(block) == ("StatusBlock(channel=2, running=True, loaded=True, phase='down', "
                           "output=4660, divisor=400, ticks=16909060, ramp=" + repr(RampRecord())
                           + ", refusals=7)")
    assert StatusBlock(bytearray(BLOCK)) == block
    with pytest.raises(AttributeError):
        block.output = 1


@pytest.mark.parametrize("flags, phase, running, loaded, name", [
    (0x00, 0, False, False, "stopped"),
    (0x01, 1, True, False, "up"),
    (0x02, 2, False, True, "hold"),
    (0xFC, 3, False, False, "down"),  # bits the layout does not use are no flag
])
def test_flags_and_phase_read_as_the_readme_lays_them_out(flags, phase, running, loaded, name):
    block = StatusBlock(BLOCK[:1] + bytes([flags, phase]) + BLOCK[3:])
    assert (block.running, block.loaded, block.phase) == (running, loaded, name)


@pytest.mark.parametrize("data, reason", [
    (BLOCK[:8], "it is 8 bytes, not 22"),
    (BLOCK + b"\x00", "it is 23 bytes, not 22"),
    (BLOCK[:3] + b"\x02" + BLOCK[4:], "its layout byte (byte 3) is 2, not 1"),
    (BLOCK[:2] + b"\x04" + BLOCK[3:], "phase is 4, a value the layout does not name"),
])
def test_bytes_that_are_no_status_block_are_refused_saying_why(data, reason):
    with pytest.raises(dacbench.StatusNotDecoded) as raised:
        StatusBlock(data)
    assert isinstance(raised.value, ValueError)
    assert str(raised.value) == 'does not fit the layout "simulated board": ' + reason
    assert (raised.value.data, raised.value.reason) == (data, reason)


# A firmware's layout: a level, a bit, a named value.
FIRMWARE = {"name": "firmware 2", "size": 4,
            "fields": [{"name": "level", "offset": 0, "type": "u16le", "plot": True},
                       {"type": "bits", "offset": 2, "bits": {"armed": 0}},
                       {"name": "mode", "offset": 3, "type": "u8",
                        "enum": {"0": "off", "1": "fast"}}]}


def test_a_layout_file_decodes_into_a_dict_of_its_values(tmp_path):
    path = tmp_path / "fw2.json"
    path.write_text(json.dumps(FIRMWARE))
    layout = _core.choose_layout(str(path), None, "")
    assert (layout.name, layout.size, layout.source, layout.file) == (
        "firmware 2", 4, "open(layout=...)", str(path))
    assert layout.names == ["level", "armed", "mode"]
    assert not layout.built_in_layout
    assert layout.decode(b"\x34\x12\x01\x01") == {"level": 0x1234, "armed": True, "mode": "fast"}
    assert json.loads(layout.json()) == FIRMWARE
    with pytest.raises(dacbench.StatusNotDecoded, match="mode is 2, a value the layout does not"):
        layout.decode(b"\x34\x12\x01\x02")

    built_in = dacbench.StatusLayout.built_in()
    assert (built_in.name, built_in.size, built_in.source, built_in.file) == (
        "simulated board", 22, "built in", None)
    assert built_in.decode(BLOCK) == StatusBlock(BLOCK)


def test_a_malformed_layout_file_is_refused_naming_the_place(tmp_path):
    path = tmp_path / "bad.json"
    path.write_text(json.dumps(dict(FIRMWARE, size="4")))
    with pytest.raises(ValueError) as raised:
        _core.choose_layout(str(path), None, "")
    assert str(raised.value) == (f"open(layout=...): {path}: size: expected a whole number, "
                                 "not a string")


VALUES = [RampRecord(bias=1, amplitude=2, up=3, hold=4, down=5), StatusBlock(BLOCK)]


@pytest.mark.parametrize("copied", [
    copy.copy, copy.deepcopy,
    *(lambda value, p=protocol: pickle.loads(pickle.dumps(value, p))
      for protocol in range(pickle.HIGHEST_PROTOCOL + 1)),
])
def test_values_copy_and_pickle(copied):
    for value in VALUES:
        assert copied(value) == value
        assert type(copied(value)) is type(value)


def test_values_cross_to_another_process():
    with multiprocessing.get_context("spawn").Pool(1) as pool:
        assert pool.map(copy.copy, VALUES) == VALUES


@pytest.mark.parametrize("text, data", [
    ("", ""), ("   ", ""), (",, ,", ""),
    ("1,2 3", "01 02 03"),
    ("ab CD", "AB CD"),
    (" 88 13 60 EA F4 01 64 00 32", "88 13 60 EA F4 01 64 00 32"),
    ("1\r\n2\n3\r4", "01 02 03 04"),
    ("1FF", "FF"), ("100", "00"), ("000000001", "01"),
])
def test_parse_hex_bytes_reads_as_the_window_does(text, data):
    assert parse_hex_bytes(text) == bytes.fromhex(data)


@pytest.mark.parametrize("text, message", [
    ("1 3G", "'3G' is not a valid integer value"),
    ("100000000", "'100000000' is not a valid integer value"),
    ("0x12", "'0x12' is not a valid integer value"),
    ("12;34", "'12;34' is not a valid integer value"),
    ("1\t2", "'1\t2' is not a valid integer value"),
    ("1\x002", "'1\x002' is not a valid integer value"),  # the NUL is kept
])
def test_parse_hex_bytes_refuses_quoting_what_was_typed(text, message):
    with pytest.raises(ValueError) as raised:
        parse_hex_bytes(text)
    assert str(raised.value) == message


@pytest.mark.parametrize("data, text", [
    (b"", ""), (b"\x01\xab", " 01 AB"), (bytearray(b"\x00\xff"), " 00 FF"),
])
def test_format_hex_bytes_shows_as_the_window_does(data, text):
    assert format_hex_bytes(data) == text
    assert parse_hex_bytes(text) == data


def test_the_stub_lists_what_the_module_has():
    stub = ast.parse(pathlib.Path(_core.__file__).with_name("_core.pyi").read_text())

    def public(names):
        return {name for name in names if not name.startswith("_")}

    def defined(body):
        named = {node.name: node for node in body
                 if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
        return named | {node.target.id: node for node in body if isinstance(node, ast.AnnAssign)}

    assert public(defined(stub.body)) == public(dir(_core))
    for name, node in defined(stub.body).items():
        if isinstance(node, ast.ClassDef):
            kind = getattr(_core, name)
            if issubclass(kind, BaseException):
                # what an exception carries is set on each one raised (its
                # tests read them); the class adds nothing of its own
                assert public(dir(kind)) == public(dir(kind.__base__)), name
            else:
                assert public(defined(node.body)) == public(dir(kind)), name
