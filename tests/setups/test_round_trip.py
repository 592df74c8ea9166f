"""A setup round trip through every front end, on one simulated board: the
window opens every-field.json, applies it and saves its own setup; dacctl
applies the window's file, finds no difference, and saves the board's; Python
reads dacctl's file, applies it, takes it back from the board and saves its
own, the same as dacctl's; the server recalls Python's file kept in slot 1
(*RCL 1) and keeps the board's in slot 2 (*SAV 2). Each file holds every field
the one before it held (the note included, but for the server's, which keeps
none)."""
import os
import pathlib
import re
import socket
import subprocess

import pytest

import dacbench

DACCTL = os.environ["DACCTL_SIM"]
WINDOW = os.environ["SETUP_ROUND_TRIP_WINDOW"]
EVERY_FIELD = pathlib.Path(__file__).resolve().parent / "every-field.json"


def dacctl(*args, check=True):
    done = subprocess.run([DACCTL, *args], capture_output=True, text=True)
    if check:
        assert done.returncode == 0, done.stderr
    return done


def as_the_board_holds(setup):
    """A setup as a board given it holds it: a channel that does not run is
    stopped (every-field's channel 2 is "loaded" on a board where it was)."""
    return dacbench.Setup(tick_hz=setup.tick_hz, note=setup.note, channels=[
        c if c.state != "loaded" else dacbench.SetupChannel(c.channel, c.ramp, "stopped")
        for c in setup.channels])


@pytest.fixture
def folder(tmp_path):
    dacctl("power-cycle")
    return tmp_path


def test_a_setup_goes_round_every_front_end(folder):
    expected = as_the_board_holds(dacbench.Setup.load(EVERY_FIELD))

    # The window: opened, applied, saved.
    window = folder / "window.json"
    done = subprocess.run([WINDOW], env=dict(os.environ, SETUP_ROUND_TRIP_OUT=str(window)),
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr
    assert dacbench.Setup.load(window) == expected

    # dacctl: the window's file applied to a board as it powers up, no
    # difference left, and the board's setup saved with the file's note.
    dacctl("power-cycle")
    assert dacctl("setup", "diff", str(window), check=False).returncode == 1
    dacctl("setup", "apply", str(window))
    assert dacctl("setup", "diff", str(window)).stdout == ""
    saved = folder / "dacctl.json"
    dacctl("setup", "save", str(saved), "--note", expected.note)
    assert dacbench.Setup.load(saved) == expected

    # Python: dacctl's file read, applied and taken back from the board.
    board = dacbench.open("sim")
    board.power_cycle()
    setup = dacbench.Setup.load(saved)
    board.apply(setup)
    captured = board.capture()
    captured.note = setup.note
    assert captured == expected
    python = folder / "python.json"
    setup.save(python)
    assert python.read_text(encoding="utf-8") == saved.read_text(encoding="utf-8")

    if os.environ.get("SETUP_ROUND_TRIP_SERVE") != "1":
        return  # a build without the server
    # The server: Python's file kept in slot 1, recalled on a board as it
    # powers up, and the board's setup kept in slot 2.
    slots = folder / "dacbench" / "slots"
    slots.mkdir(parents=True)
    setup.save(slots / "slot-1.json")
    board.power_cycle()
    server = subprocess.Popen([DACCTL, "serve", "--listen", "127.0.0.1:0"], text=True,
                              stdout=subprocess.PIPE,
                              env=dict(os.environ, XDG_STATE_HOME=str(folder)))
    try:
        listening = re.fullmatch(r"listening on (.*):(\d+)\n", server.stdout.readline())
        assert listening
        with socket.create_connection((listening.group(1), int(listening.group(2))),
                                      timeout=20) as client:
            client.sendall(b"*RCL 1;*SAV 2;SYST:ERR:ALL?\n")
            assert client.makefile("rb").readline() == b'0,"No error"\n'
    finally:
        server.terminate()
        server.communicate(timeout=20)
    assert dacctl("setup", "diff", str(python)).stdout == ""
    kept = dacbench.Setup.load(slots / "slot-2.json")
    kept.note = expected.note
    assert kept == expected
