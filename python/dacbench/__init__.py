"""The three-channel DAC ramp board from Python: the requests of dacctl.

    import dacbench

    board = dacbench.open("sim")          # or "usb", the real board
    board.set_tick(10000)                 # dacctl tick 10000
    board.output_ramp(1, dacbench.RampRecord(bias=0, up=1000))
    block = board.read_status(1)          # dacctl status 1 --decode
    print(block.output, block.phase)      # the code the DAC drives, "up"

Every request goes through the board's device library, as the window's and
dacctl's do, and every number and byte text is read by the same rules: a
value dacctl refuses raises ValueError with dacctl's message, and nothing is
sent. A status other than 0 from the board raises BoardError, an OSError.
A board can be used from several threads and survives a fork;
open("usb", serial="A7") picks one of a rig's USB boards by its serial number.
The simulated board is one board for every program of the user (the
window's, dacctl-sim's, other Python processes'): board.power_cycle() puts it
back as it powers up. A status block is decoded in a status layout (the
simulated board's is built in; open(layout=FILE) reads another board's, see
docs/status-layouts.md).
"""

import importlib
import os
import warnings
import weakref
from types import ModuleType
from typing import NamedTuple, Optional, Union

from . import _core

from ._core import (STATUS_LENGTH, RampRecord, Setup, SetupChannel, StatusBlock, StatusLayout,
                    StatusNotDecoded, format_hex_bytes, parse_hex_bytes)
from ._version import __version__

__all__ = ["Board", "BoardError", "CaptureWarning", "RampRecord", "Setup", "SetupChannel",
           "StatusBlock", "StatusLayout", "StatusNotDecoded", "Tick", "open", "parse_hex_bytes",
           "format_hex_bytes", "BOARDS",
           "STATUS_LENGTH"]


def __dir__():
    # The package's own names, not what it imported to make them.
    return sorted(__all__ + ["__version__"])

#: The boards open() knows, each bound to its own device library.
BOARDS = ("usb", "sim")

#: What load_ramp and output_ramp send: a record, or any bytes as they are.
Ramp = Union[RampRecord, bytes, bytearray, memoryview]


class Tick(NamedTuple):
    """What set_tick gives: the divisor of the board's 4 MHz clock and the
    rate in Hz it really gives."""
    divisor: int
    hz: float


class _Closed:
    """What a closed Board's requests reach: every one raises."""

    def __init__(self, kind: str) -> None:
        self.BOARD = kind

    def __getattr__(self, name: str):
        raise ValueError("the board is closed")


class BoardError(OSError):
    """The board, or its device library, answered a request with a status
    other than 0. errno is that status (an errno value: errno.EPIPE when the
    board stalled the request, errno.ENODEV when no board is attached,
    errno.ETIMEDOUT when it did not answer), strerror the C library's text
    for it, and operation names the request as dacctl does:

        start on channel 7: 32: Broken pipe
    """

    def __init__(self, errno: int, strerror: str, operation: str = "") -> None:
        super().__init__(errno, strerror)
        self.operation = operation

    def __str__(self) -> str:
        status = f"{self.errno}: {self.strerror}"
        return f"{self.operation}: {status}" if self.operation else status

    def __reduce__(self):
        return type(self), (self.errno, self.strerror, self.operation)


class CaptureWarning(UserWarning):
    """Board.capture() could not read a part of the board's setup (a status
    block that does not fit the status layout, or a layout that names no
    such value): the message names the fields not read, which the Setup
    leaves out."""


class Board:
    """One board, reached through its device library. Get one with
    dacbench.open(); every Board of a kind reaches the same library, and so
    the same board. The simulated board is shared by every program of this
    user that drives it (dacbench-sim, dacctl-sim, other processes), as a
    real board is: what one does is there for the others.

    Channels are 0 to 2 on the board (the board refuses others with
    BoardError, errno.EPIPE); a number that does not fit its request field
    (0 to 65535, a request code 0 to 255) raises ValueError before anything
    is sent. Data is any bytes-like object.

    Each method makes one request, the one of the dacctl command it names,
    and raises BoardError for a status other than 0.
    """

    def __init__(self, library: ModuleType, layout: Optional[StatusLayout] = None) -> None:
        """A board over `library`, one of the package's board modules (or
        what stands in for one), whose status blocks are decoded in `layout`
        (None: the built-in layout); use dacbench.open() rather than this."""
        self._library = library
        self._layout = layout if layout is not None else StatusLayout.built_in()
        self._trace = None  # open(trace=...)'s transcript: its finalizer

    def _record(self, path) -> None:
        number = self._library._trace_open(os.path.abspath(os.fsdecode(path)))
        # Closed by close(), or silently when the Board goes away.
        self._trace = weakref.finalize(self, _forget_trace, self._library, number)
        self._trace_number = number

    def close(self) -> None:
        """Close the board: every request after this raises
        ValueError("the board is closed"), as a closed file does. Stops
        recording the transcript that open(trace=...) started and closes its
        file: OSError when a record could not be written (a full disk, say),
        and the file holds every request up to that one. Closing twice does
        nothing. Other Boards of the kind go on working."""
        library, trace, self._trace = self._library, self._trace, None
        if isinstance(library, _Closed):
            return
        self._library = _Closed(library.BOARD)
        self._serial = getattr(library, "SERIAL", None)
        self._name = getattr(library, "NAME", None)
        if trace is not None and trace.detach() is not None:
            library._trace_close(self._trace_number)

    @property
    def closed(self) -> bool:
        """Whether close() was called (or the with block ended)."""
        return isinstance(self._library, _Closed)

    def __enter__(self) -> "Board":
        return self

    def __exit__(self, *exception: object) -> None:
        self.close()

    @property
    def kind(self) -> str:
        """Which board library this is: "usb" or "sim"."""
        return self._library.BOARD

    @property
    def serial(self) -> Optional[str]:
        """The serial number open() chose the board by, or None."""
        if self.closed:
            return self._serial
        return getattr(self._library, "SERIAL", None)

    @property
    def name(self) -> Optional[str]:
        """The simulated board's name, as open() chose it; None for a USB
        board."""
        if self.closed:
            return self._name
        return getattr(self._library, "NAME", None)

    @property
    def location(self) -> Optional[str]:
        """Where the simulated board lives: the file its state is kept in,
        $XDG_RUNTIME_DIR/dacbench/sim-NAME. None for the USB board: `dacctl
        list` says where it is plugged in."""
        location = getattr(self._library, "location", None)
        return location() if location is not None else None

    def power_cycle(self) -> None:
        """Put the simulated board back in its power-up state (dacctl-sim
        power-cycle), as pulling its cable would: every channel stopped,
        nothing loaded, a 10 kHz tick, no refusals, for every program using
        it at once. BoardError (operation "power-cycle") when the board
        cannot be reached, as for its requests. The USB board cannot be
        power-cycled from here (NotImplementedError): unplug it and plug it
        in again."""
        power_cycle = getattr(self._library, "power_cycle", None)
        if power_cycle is None:
            raise NotImplementedError(f"the {self.kind} board cannot be power-cycled from "
                                      "here: unplug it and plug it in again")
        power_cycle()

    def __repr__(self) -> str:
        serial = f" serial={self.serial!r}" if self.serial is not None else ""
        name = f" name={self.name!r}" if self.name is not None else ""
        closed = " closed" if self.closed else ""
        return f"<dacbench.Board {self.kind!r}{name}{serial}{closed}>"

    def status(self, channel: int, length: int = STATUS_LENGTH) -> bytes:
        """Read a channel's status block (dacctl status CHANNEL --length N):
        the bytes received, at most `length`."""
        return self._library.status(channel, length)

    @property
    def layout(self) -> StatusLayout:
        """The status layout this board's blocks are decoded in
        (read_status): its name, size, source, file and value names."""
        return self._layout

    def read_status(self, channel: int) -> Union[StatusBlock, dict]:
        """Read a channel's status block, the layout's size of it, and
        decode it in the board's status layout (dacctl status CHANNEL
        --decode): a StatusBlock in the built-in layout (block.output,
        block.phase, ...), else a dict of the values the layout names
        ({"level": 1234, "armed": True, "mode": "fast"}). A block that does
        not fit the layout (another length, layout byte, or a value it does
        not name) raises StatusNotDecoded, a ValueError, with the block's
        bytes (data) and why (reason): it is never guessed at."""
        return self._layout.decode(self._library.status(channel, self._layout.size))

    def status_block(self, channel: int) -> StatusBlock:
        """Read a channel's status block and decode it (dacctl status
        CHANNEL) in the built-in layout, whatever layout the board has:
        block.output, block.running, block.phase, ... An answer that is no
        such block raises StatusNotDecoded, a ValueError, saying why."""
        return StatusBlock(self._library.status(channel, STATUS_LENGTH))

    def write(self, channel: int, data: bytes = b"") -> None:
        """Send raw bytes to a channel with value 0 (dacctl write CHANNEL
        BYTES...); no bytes: no data stage."""
        self._library.write(channel, data)

    def load_ramp(self, channel: int, record: Ramp) -> None:
        """Store a ramp on a channel (dacctl ramp CHANNEL --load): a
        RampRecord, or bytes sent as they are (dacctl's --bytes)."""
        self._library.load_ramp(channel, _ramp_bytes(record))

    def output_ramp(self, channel: int, record: Ramp) -> None:
        """Store a ramp on a channel and start it at once (dacctl ramp
        CHANNEL --output); `record` as for load_ramp."""
        self._library.output_ramp(channel, _ramp_bytes(record))

    def start(self, channel: int) -> None:
        """Start a channel from the start of its ramp (dacctl start CHANNEL)."""
        self._library.start(channel)

    def stop(self, channel: int) -> None:
        """Stop a channel; its output returns to the bias (dacctl stop CHANNEL)."""
        self._library.stop(channel)

    def set_tick(self, hz: int) -> Tick:
        """Set the global tick (dacctl tick HZ): the board divides its 4 MHz
        clock by 4,000,000 // hz. Returns the divisor and the rate it really
        gives, a Tick: set_tick(3000) == Tick(divisor=1333, hz=3000.75...).
        A rate outside 62 to 4,000,000 Hz raises ValueError, with nothing
        sent."""
        return Tick(*self._library.set_tick(hz))

    def apply(self, setup: Setup) -> None:
        """Put a Setup on the board (dacctl setup apply): the tick, each
        channel's ramp (a load), then a start for each running channel and a
        stop for each stopped one, one request after another with no other
        thread's request between them. A failed request stops it and raises
        BoardError naming the step and what was sent before it:

            setup apply: step 3 of 6, ramp on channel 1 (sent before it:
            tick, ramp on channel 0): 32: Broken pipe
        """
        if not isinstance(setup, Setup):
            raise TypeError(f"apply takes a dacbench.Setup, not {type(setup).__name__!r}")
        self._library._apply(setup.dumps())

    def capture(self) -> Setup:
        """The board's setup (dacctl setup save), from each channel's status
        block decoded in the board's status layout (Board.layout): the tick, and each
        channel's ramp, "running" or "stopped". A part the board does not
        give is left out and said with a CaptureWarning naming its fields;
        a failed read raises BoardError."""
        layout = self._layout
        text, unread = self._library._capture(None if layout.built_in_layout else layout.json())
        for line in unread:
            warnings.warn(f"capture: {line}", CaptureWarning, stacklevel=2)
        return Setup.loads(text, "the board's setup")

    def raw_in(self, request: int, value: int, index: int, length: int) -> bytes:
        """Any vendor read, board to host (dacctl raw in): the bytes received,
        at most `length`."""
        return self._library.raw_in(request, value, index, length)

    def raw_out(self, request: int, value: int, index: int, data: bytes = b"") -> None:
        """Any vendor write, host to board (dacctl raw out); no bytes: no data
        stage."""
        self._library.raw_out(request, value, index, data)


def _forget_trace(library, number) -> None:
    # A Board gone without close(): its transcript closes without a word.
    try:
        library._trace_close(number)
    except OSError:
        pass


def _ramp_bytes(record: Ramp):
    return record.encode() if isinstance(record, RampRecord) else record


# Named as io.open and gzip.open are: dacbench.open.
def open(board: str = "usb", *, serial: Optional[str] = None, name: Optional[str] = None,
         trace: Optional[Union[str, bytes, "os.PathLike[str]"]] = None,
         layout: Optional[Union[str, bytes, "os.PathLike[str]"]] = None) -> Board:
    """The board named `board`: "usb", the real board over USB (the one
    attached; dacbench's docs/real-board.md says which board and its
    permissions), or "sim", a simulated board that every program of this
    user shares. Both can be used side by side. The real board is first
    looked for by the first request, not here.

    name chooses the simulated board: 1 to 64 letters, digits, - and _; a
    board of another name is another board, so a test can have one of its
    own. Without it, the board DACBENCH_SIM_BOARD names as open() is called
    ("default" when unset or empty). A name that is no board name raises
    ValueError, with nothing made.

    serial chooses among several USB boards on a rig: the board with this
    serial number (as `dacctl list` shows it), among those with the IDs the
    settings give (DACBENCH_BOARD, board.conf or the built-in IDs), whatever
    they say of a serial number; nothing in the environment needs setting.
    The USB library drives one board a process, settled at its first
    request, so such a board is driven from a process of its own, started
    here (it ends with the Board, or at exit): any number of boards, each
    by its serial number, can be used side by side.

    trace records every request of this kind of board, from any Board and
    thread of this process, to a file in the format its name ends in: .pcap
    (for Wireshark), .csv or .jsonl, as dacctl --trace writes them, each
    request written through as it finishes. It is opened here, before any
    request (ValueError for another ending or what is not a regular file,
    OSError when it cannot be made), and closed by Board.close() or at the
    end of a `with dacbench.open(...) as board:` block.

    layout is the status layout file read_status decodes blocks in (see
    docs/status-layouts.md); without it, the file DACBENCH_STATUS_LAYOUT
    names, else for "usb" the status_layout of the board settings, else the
    built-in layout, the simulated board's. It is read here, whole:
    ValueError naming the file, the place in it and what is wrong, before
    any request."""
    if board not in BOARDS:
        raise ValueError(f"unknown board {board!r}: choose one of {', '.join(BOARDS)}")
    if name is not None and board != "sim":
        raise ValueError(f"name chooses among simulated boards; the {board} board has none")
    chosen = _chosen_layout(board, layout)
    if serial is not None:
        if board != "usb":
            raise ValueError(f"serial chooses among USB boards; the {board} board has none")
        from ._process import BoardProcess
        return _traced(Board(BoardProcess(serial), chosen), trace)
    try:
        library = importlib.import_module(f"._{board}", __name__)
    except ModuleNotFoundError as missing:
        if missing.name != f"{__name__}._{board}":
            raise
        raise ModuleNotFoundError(
            f"this build of dacbench has no {board} board: its build left the {board} "
            "board's library out for a missing dependency", name=missing.name) from None
    if board == "sim":
        library = library.board(name)  # the variable is read now, at each open
    return _traced(Board(library, chosen), trace)


def _chosen_layout(board: str, layout) -> StatusLayout:
    # The board settings' layout, where the board has settings (the USB board's).
    file, settings_file = (_core.usb_status_layout() if board == "usb" else None) or (None, "")
    return _core.choose_layout(None if layout is None else os.fsdecode(layout), file,
                               settings_file)


def _traced(board: Board, trace) -> Board:
    if trace is not None:
        board._record(trace)
    return board
