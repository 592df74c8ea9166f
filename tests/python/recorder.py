"""The calls that crossed the recording board library's boundary, as values
a test compares: Call.read(...) and Call.write(...) say what is expected."""
from __future__ import annotations

from typing import NamedTuple

from dacbench import _recording

SELECTOR = 0xFFFFFFFD  # "the attached board"
C6 = 0xC6


class Call(NamedTuple):
    kind: str            # "read" or "write"
    selector: int
    request: int
    value: int
    index: int
    count: int           # write: bytes sent; read: bytes asked for
    null_buffer: bool    # the library got no buffer at all
    data: bytes          # write: the bytes sent; read: the bytes answered

    @staticmethod
    def read(*, index=0, count=22, value=0, request=C6, data=b""):
        return Call("read", SELECTOR, request, value, index, count, False, data)

    @staticmethod
    def write(*, index=0, value=0, data=b"", request=C6, null_buffer=False):
        return Call("write", SELECTOR, request, value, index, len(data), null_buffer, data)


def calls() -> list[Call]:
    """Every call since the last reset, oldest first."""
    return [Call(*call) for call in _recording.calls()]
