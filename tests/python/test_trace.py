"""open(..., trace=PATH): every request of the board's kind in this process
recorded to a file, closed by Board.close() or a with block, read back with
Python's csv module (the formats themselves are transcript_test's, read by
tshark too)."""
import csv
import errno
import json
import subprocess
import sys

import pytest

import dacbench
from dacbench import RampRecord

HEADER = ["time", "duration_us", "operation", "direction", "request_type", "request", "value",
          "index", "length", "data", "status", "status_text"]


def test_a_with_block_records_each_request_and_closes_the_file(tmp_path):
    path = tmp_path / "session.csv"
    with dacbench.open("sim", trace=path) as board:
        board.power_cycle()  # not a request: no row
        board.set_tick(3000)
        board.output_ramp(1, RampRecord())
        block = board.status(1)
        with pytest.raises(dacbench.BoardError):
            board.start(7)
    with path.open(newline="") as file:
        rows = list(csv.reader(file))
    assert rows[0] == HEADER
    by_name = [dict(zip(HEADER, row)) for row in rows[1:]]
    assert [(row["operation"], row["direction"], row["index"], row["status"])
            for row in by_name] == [
        ("tick", "out", "1333", "0"),
        ("ramp on channel 1", "out", "1", "0"),
        ("status on channel 1", "in", "1", "0"),
        ("start on channel 7", "out", "7", str(errno.EPIPE)),
    ]
    assert by_name[1]["data"] == "88 13 60 EA F4 01 64 00 32"
    assert by_name[2]["data"] == dacbench.format_hex_bytes(block).strip()
    assert by_name[3]["status_text"] == "Broken pipe"


def test_every_board_of_the_kind_is_recorded_until_close(tmp_path):
    path = tmp_path / "both.jsonl"
    traced = dacbench.open("sim", trace=str(path))
    other = dacbench.open("sim")
    other.stop(0)
    traced.close()
    traced.close()  # twice: nothing more
    other.stop(1)   # after the close: not recorded
    records = [json.loads(line) for line in path.read_text().splitlines()]
    assert [record["operation"] for record in records] == ["stop on channel 0"]


@pytest.mark.parametrize("name, error", [
    ("session.txt", ValueError),            # no format
    ("folder.csv", IsADirectoryError),
    ("missing/session.csv", FileNotFoundError),
    ("link.csv", OSError),                  # a link is never followed (ELOOP)
])
def test_a_trace_that_cannot_be_made_is_refused_at_open(tmp_path, name, error):
    (tmp_path / "folder.csv").mkdir()
    (tmp_path / "link.csv").symlink_to(tmp_path / "elsewhere.csv")
    with pytest.raises(error):
        dacbench.open("sim", trace=tmp_path / name)
    assert not (tmp_path / "elsewhere.csv").exists()


# Room for a few records only (RLIMIT_FSIZE, SIGXFSZ ignored): the request
# after the one whose record was lost raises OSError and is not sent; the
# failure is said once, and close() says it again.
FULL_TRACE = """
import resource, signal, sys
import dacbench
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
resource.setrlimit(resource.RLIMIT_FSIZE, (2048, 2048))
board = dacbench.open("sim", trace=sys.argv[1])
sent = 0
try:
    while sent < 1000:
        board.status(0, 2)
        sent += 1
except OSError as failure:
    print(sent, failure.errno, failure.strerror)
board.status(0, 2)
try:
    board.close()
except OSError as failure:
    print("close", failure.errno)
"""


def test_a_trace_that_cannot_be_written_raises_at_the_next_request(tmp_path):
    path = tmp_path / "small.csv"
    run = subprocess.run([sys.executable, "-c", FULL_TRACE, str(path)],
                         capture_output=True, text=True, check=True)
    said, closed = run.stdout.splitlines()
    sent, code, text = said.split(" ", 2)
    assert (int(code), text) == (errno.EFBIG, f"writing trace file '{path}': File too large")
    assert 1 < int(sent) < 1000
    with path.open(newline="") as file:
        rows = list(csv.reader(file))
    assert len(rows) - 1 == int(sent) - 1  # the header, then each request but the last sent
    assert closed == f"close {errno.EFBIG}"
