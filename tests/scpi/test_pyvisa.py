"""The server driven by a VISA client nobody here wrote: pyvisa with its
pure-Python backend, opening TCPIP0::127.0.0.1::<port>::SOCKET as a lab
script does."""
import errno
import json
import os
import subprocess

import pytest
import pyvisa

from conftest import RECORDING, SIM, VERSION, call, wait_until

RAMP = "88 13 60 EA F4 01 64 00 32"


@pytest.fixture
def visa():
    manager = pyvisa.ResourceManager("@py")
    opened = []

    def open_resource(server):
        instrument = manager.open_resource(server.resource, read_termination="\n",
                                           write_termination="\n", timeout=20000)
        opened.append(instrument)
        return instrument

    yield open_resource
    for instrument in opened:
        instrument.close()
    manager.close()


def test_a_session_on_the_simulated_board(serve, visa):
    server = serve()
    dac = visa(server)
    # The simulated board's name stands for its serial number.
    assert dac.query("*IDN?") == f"dacbench,simulated,{server.board},{VERSION}"

    dac.write("TICK 3000")
    dac.write("DAC1:RAMP:OUTP 5000,60000,500,100,50")
    first = dac.query("DAC1:STATUS?")
    assert first.startswith("01 03") and first.endswith(RAMP + " 00")
    # The ramp plays: its ticks count on, and its output leaves the bias.
    started = int(dac.query("DAC1:TICK?"))
    wait_until(lambda: int(dac.query("DAC1:TICK?")) > started + 10, "the ticks stand")
    wait_until(lambda: int(dac.query("DAC1:LEV?")) != 5000, "the output stays at the bias")

    dac.write("DAC1:STOP")
    assert dac.query("DAC1:STATUS?").startswith("01 02 00")
    dac.write("DAC1:RAMP 1,2,3,4,300")
    dac.write("DAC5:STAR")
    assert dac.query("SYST:ERR:COUN?") == "2"
    assert dac.query("SYST:ERR?") == ('-222,"Data out of range;The ramp down 300 is out of '
                                      'range: the record takes 0 to 255"')
    assert dac.query("SYST:ERR?") == ('-114,"Header suffix out of range;channel: 5 is out of '
                                      'range: it takes 0 to 2"')
    assert dac.query("SYST:ERR?") == '0,"No error"'
    assert server.stop() == 0


def test_what_reaches_the_board_and_what_never_does(serve, visa):
    server = serve(RECORDING, "--serial", "B-17", "--answer", "02 01 02")
    dac = visa(server)
    refused = [
        ("DAC0:RAMP 1,2,3,4,300", -222),
        ("DAC70000:STAR", -114),
        ("TICK 61", -222),
        ("TICK ten", -104),
        ("DAC0:STRT", -113),
        ("DAC0:RAMP 1,2,3", -109),
        ('RAW:WRIT 198,0,0,"GG"', -104),
        ("RAW:READ? 198,0,0,65536", -222),
        ('RAW:WRIT 1,2,3,"abc', -102),
        ("DAC0:RAMP 1,2,3,4,300;DAC0:STAR", -222),
        ("DAC3:STAR", -114),
        ("TICK 3 kV", -131),
        ("RAW:WRIT 198,0,0,#0ab", -161),
    ]
    for command, code in refused:
        dac.write(command)
        assert int(dac.query("SYST:ERR?").split(",")[0]) == code, command

    assert dac.query("*IDN?") == f"dacbench,usb,B-17,{VERSION}"
    assert dac.query("DAC2:STATUS?") == "02 01 02"
    dac.write("DAC0:RAMP:LOAD 5000,60000,500,100,50;:DAC0:STAR")
    dac.write("dac1:ramp:output #H1388,#HEA60,500,100,50")
    dac.write("TICK:FREQ 3000")
    dac.write('RAW:WRITE 18,3,4,"01 AB"')
    assert dac.query("RAW:READ? 18,3,4,2") == "02 01"
    dac.write("*RST")
    assert dac.query("SYST:ERR:COUN?") == "0"
    assert server.stop() == 0
    assert server.calls == [
        call("read", 0, 2, "02 01 02", count=22),
        call("write", 0, 0, RAMP),
        call("write", 1, 0, null=True),
        call("write", 1, 1, RAMP),
        call("write", 0x8000, 1333, null=True),
        call("write", 3, 4, "01 AB", request=18),
        call("read", 3, 4, "02 01", request=18, count=2),
        call("write", 2, 0, null=True),
        call("write", 2, 1, null=True),
        call("write", 2, 2, null=True),
    ]


def test_a_request_the_board_refuses_is_its_status(serve, visa):
    server = serve(RECORDING, "--status", str(errno.EPIPE))
    dac = visa(server)
    dac.write("DAC2:STAR")
    assert dac.query("SYST:ERR?") == '32,"start on channel 2: 32: Broken pipe"'
    assert server.stop() == 0
    assert server.calls == [call("write", 1, 2, null=True)]


def test_numbers_and_bytes_as_pyvisa_sends_them(serve, visa):
    server = serve(RECORDING, "--answer", "02 01 02")
    dac = visa(server)
    dac.write_ascii_values("DAC1:RAMP:OUTP ", [5000, 60000, 500, 100, 50])  # 5000.000000,...
    dac.write_ascii_values("TICK ", [3000])
    dac.write("TICK 3 kHz;TICK 3E3;TICK MAX")
    dac.write_ascii_values("*ESE ", [60])
    assert dac.query_ascii_values("*ESE?") == [60]
    # Any bytes, line feeds too, as IEEE block data.
    dac.write_binary_values("RAW:WRIT 198,0,1,", [1, 10, 0xFF], datatype="B")
    assert dac.query("SYST:ERR:COUN?") == "0"
    assert server.stop() == 0
    assert server.calls == [
        call("write", 1, 1, RAMP),
        call("write", 0x8000, 1333, null=True),
        call("write", 0x8000, 1333, null=True),
        call("write", 0x8000, 1333, null=True),
        call("write", 0x8000, 1, null=True),
        call("write", 0, 1, "01 0A FF"),
    ]


def test_settings_read_back_as_they_were_sent(serve, visa):
    server = serve()
    dac = visa(server)
    # As the board powers up: a 10 kHz tick, nothing loaded, nothing running.
    assert dac.query("TICK?;TICK:DIV?") == "1E+04;400"
    assert dac.query("DAC0:RAMP?;STAT?;PHAS?;LEV?;TICK?") == "0,0,0,0,0;0;STOP;0;0"

    dac.write_ascii_values("TICK ", [3000])
    assert dac.query_ascii_values("TICK?") == [4_000_000 / 1333]  # the rate the divisor gives
    assert dac.query("TICK:DIVisor?") == "1333"
    dac.write_ascii_values("DAC1:RAMP ", [1, 2, 3, 4, 5])
    assert dac.query_ascii_values("DAC1:RAMP?", converter="d") == [1, 2, 3, 4, 5]
    dac.write("DAC2:RAMP:OUTP 5000,60000,500,100,50")
    assert dac.query("DAC2:STAT?;PHAS?") in ("1;UP", "1;HOLD", "1;DOWN")
    assert dac.query("DAC2:RAMP:LOAD?") == "5000,60000,500,100,50"
    # What a ramp query answers, RAMP takes back.
    dac.write("DAC0:RAMP " + dac.query("DAC2:RAMP?"))
    assert dac.query("DAC0:RAMP?;:SYST:ERR:COUN?") == "5000,60000,500,100,50;0"
    assert server.stop() == 0


def layout_file(tmp_path, **layout):
    path = tmp_path / "layout.json"
    path.write_text(json.dumps({"name": "other firmware", "size": 22, **layout}))
    return str(path)


def test_a_layout_that_does_not_fit_answers_data_corrupt(serve, visa, tmp_path):
    output = [{"name": "output", "offset": 4, "type": "u16le"}]
    marked = layout_file(tmp_path, layout_byte={"offset": 3, "value": 2}, fields=output)
    server = serve((SIM[0], "--layout", marked, SIM[1]))
    dac = visa(server)
    assert dac.query("*ESR?") == "128"  # power on
    dac.write("DAC1:LEV?")  # answers nothing
    assert dac.query("*ESR?") == "16"  # an execution error
    assert dac.query("SYST:ERR?") == (
        '-230,"Data corrupt or stale;the status block of channel 1 does not fit the layout '
        '""other firmware"": its layout byte (byte 3) is 1, not 2"')
    assert server.stop() == 0

    server = serve((SIM[0], "--layout", layout_file(tmp_path, fields=output), SIM[1]))
    dac = visa(server)
    assert dac.query("DAC1:LEV?") == "0"
    dac.write("DAC1:RAMP?")
    dac.write("TICK?")
    assert dac.query("SYST:ERR:ALL?") == (
        '-230,"Data corrupt or stale;the status layout ""other firmware"" has no value '
        'ramp_bias",-230,"Data corrupt or stale;the status layout ""other firmware"" has no '
        'value divisor"')
    assert server.stop() == 0


def stb(instrument):
    """The Status Byte. (pyvisa-py 0.5 has no read_stb over SOCKET; later
    versions send *STB? for it.)"""
    return int(instrument.query("*STB?"))


def test_the_status_model_as_a_lab_script_reads_it(serve, visa):
    server = serve()
    dac = visa(server)
    dac.write("*RST;*CLS")
    dac.write("*ESE 60")
    dac.write("DAC0:STRT")  # no such command
    assert dac.query("*ESR?") == "32"  # a command error
    assert stb(dac) == 4  # the error waits in the queue; *ESR? cleared the event
    dac.write("TICK 61")
    assert stb(dac) == 4 | 32
    assert dac.query("SYST:ERR:ALL?") == (
        '-113,"Undefined header;DAC0:STRT",-222,"Data out of range;The tick rate 61 Hz is out '
        'of range: the board takes 62 to 4000000 Hz"')
    assert stb(dac) == 32  # the event stays until *ESR? or *CLS
    assert dac.query("*OPC?") == "1"
    assert dac.query("SYST:VERS?") == "1999.0"
    assert dac.query("*TST?") == "0"

    # A running channel is an operation condition; its event summarises.
    dac.write("*CLS;STAT:OPER:ENAB 2")
    dac.write("DAC1:RAMP:OUTP 5000,60000,500,100,50;*WAI")
    assert dac.query("STAT:OPER:COND?") == "2"
    assert stb(dac) == 128
    assert dac.query("STAT:OPER?;STAT:OPER?") == "2;0"
    dac.write("DAC1:STOP;*OPC")
    assert dac.query("*ESR?") == "1"
    assert dac.query("STAT:OPER:COND?") == "0"
    assert server.stop() == 0


def test_lxi_tools_over_raw_tcp(serve):
    server = serve()
    for command, answer in (("*IDN?", f"dacbench,simulated,{server.board},{VERSION}"),
                            ("SYST:VERS?", "1999.0")):
        done = subprocess.run(["lxi", "scpi", "--raw", "-a", "127.0.0.1", "-p", str(server.port),
                               command], capture_output=True, text=True, timeout=20, check=True)
        assert done.stdout.strip() == answer
    assert server.stop() == 0


def test_two_clients_share_one_board_and_keep_their_own_errors(serve, visa):
    server = serve()
    first, second = visa(server), visa(server)
    # *OPC? answers once every earlier command of its client is done: the
    # other client's query then comes after, whichever socket the server
    # reads first.
    first.write("DAC2:RAMP:OUTP 100,200,300,400,50")
    assert first.query("*OPC?") == "1"
    assert second.query("DAC2:STAT?") == "1"
    second.write("DAC2:STOP")
    assert second.query("*OPC?") == "1"
    assert first.query("DAC2:STAT?;PHAS?") == "0;STOP"

    first.write("FOO")
    assert second.query("SYST:ERR:COUN?") == "0"
    assert first.query("SYST:ERR?") == '-113,"Undefined header;FOO"'
    assert server.stop() == 0


# The board's settings that a kept setup holds, as the read-back queries say them.
KEPT = "TICK:DIV?;DAC0:RAMP?;STAT?;:DAC1:RAMP?;STAT?;:DAC2:RAMP?;STAT?"


def test_setups_kept_by_slot_and_by_name_in_every_front_ends_format(serve, visa, tmp_path,
                                                                     monkeypatch):
    monkeypatch.setenv("XDG_STATE_HOME", str(tmp_path))
    slots = tmp_path / "dacbench" / "slots"
    server = serve()
    dac = visa(server)
    dacctl = [SIM[0]]
    board = dict(os.environ, DACBENCH_SIM_BOARD=server.board)

    dac.write("TICK 3000;DAC0:RAMP 1,2,3,4,5;:DAC1:RAMP:OUTP 5000,60000,500,100,50")
    saved = dac.query(KEPT)
    assert saved == "1333;1,2,3,4,5;0;5000,60000,500,100,50;1;0,0,0,0,0;0"
    dac.write("*SAV 1")
    dac.write("*RST;TICK 10000;DAC0:RAMP 9,9,9,9,9;:DAC1:RAMP 0,0,0,0,0;:DAC2:RAMP:OUTP 7,7,7,7,7")
    assert dac.query(KEPT) == "400;9,9,9,9,9;0;0,0,0,0,0;0;7,7,7,7,7;1"
    dac.write("*RCL 1")
    assert dac.query(KEPT) == saved

    # A setup dacctl saved into the folder loads by its name; one the server
    # kept, dacctl finds the board matching.
    subprocess.run([*dacctl, "setup", "save", str(slots / "from-dacctl.json")], env=board,
                   check=True, timeout=20)
    dac.write("*RST;TICK 10000")
    dac.write('MMEM:LOAD:STAT "from-dacctl"')
    assert dac.query(KEPT) == saved
    dac.write('MMEMory:STORe:STATe "bench"')
    diff = subprocess.run([*dacctl, "setup", "diff", str(slots / "bench.json")], env=board,
                          capture_output=True, text=True, timeout=20)
    assert (diff.returncode, diff.stdout) == (0, "")

    sizes = {name: (slots / f"{name}.json").stat().st_size
             for name in ("bench", "from-dacctl", "slot-1")}
    catalog = dac.query("MMEM:CAT?")
    used, free, entries = catalog.split(",", 2)
    assert int(used) == sum(sizes.values()) and int(free) > 0
    assert entries == ",".join(f'"{name},STAT,{size}"' for name, size in sizes.items())

    # A name is never a path.
    dac.write('MMEM:STOR:STAT "../escape"')
    assert dac.query("SYST:ERR?").startswith('-257,"File name error;')
    assert not (tmp_path / "dacbench" / "escape.json").exists()
    assert dac.query("SYST:ERR:COUN?") == "0"
    assert server.stop() == 0
