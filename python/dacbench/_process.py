"""A USB board chosen by its serial number, driven from a process of its own:
what open("usb", serial=...) gives Board in place of the board module.

The USB device library settles which board it drives once a process, at its
first request, from that process's settings (DACBENCH_BOARD, a board.conf,
the built-in IDs), and keeps it. So a board chosen by its serial number gets
a child process of its own: the child reads the settings this process would
read, puts the serial number in, and hands them to its library as its own
board.conf, in a private folder, before its first request. The library and
its C interface are every program's; this process's environment is left as
it is; and any number of boards, each by its serial number, work side by
side and beside open("usb").

Run as a program, this module is that child:
python3 -m dacbench._process FD SERIAL, answering requests on the socket FD.
"""
import operator
import os
import pickle
import signal
import subprocess
import sys
import tempfile
import threading
import weakref
from multiprocessing.connection import Connection, Pipe

from . import _core
from ._usb import REQUESTS  # what the child answers: the board module's requests, nothing else

# The folder that holds the dacbench package, for the child to import it from.
_PACKAGE_ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def check_serial(serial):
    """Refuses what cannot be a board's serial number in a board.conf, by
    the USB library's own rule."""
    if not isinstance(serial, str):
        raise TypeError(f"serial must be a str, not {type(serial).__name__!r}")
    problem = _core.serial_problem(serial)
    if problem is not None:
        raise ValueError(f"serial {serial!r} is no serial number: it {problem}")


def _portable(argument):
    """An argument as the child can receive it, read as the board module
    reads it: a number by its __index__, byte data as bytes."""
    if hasattr(type(argument), "__index__"):
        return operator.index(argument)
    try:
        return memoryview(argument).tobytes()
    except TypeError:
        return argument  # the board module refuses it, in the child


class _Child:
    """One child process, as the process that started it sees it."""

    def __init__(self, serial):
        here, there = Pipe()
        path = [_PACKAGE_ROOT] + [os.environ["PYTHONPATH"]] * bool(os.environ.get("PYTHONPATH"))
        env = dict(os.environ, PYTHONPATH=os.pathsep.join(path))
        try:
            self.process = subprocess.Popen(
                [sys.executable, "-m", "dacbench._process", str(there.fileno()), serial],
                pass_fds=[there.fileno()], env=env, stdin=subprocess.DEVNULL)
        finally:
            there.close()
        self.parent = os.getpid()
        self.connection = here
        self.serial = serial
        problem = self._receive()
        if problem is not None:
            self.stop()
            raise problem

    def _receive(self):
        try:
            return self.connection.recv()
        except (EOFError, OSError):
            status = self.process.wait()
            raise ChildProcessError(f"the process driving the usb board {self.serial!r} ended "
                                    f"(exit status {status})") from None

    def call(self, request):
        """The child's answer to a pickled request: ("return", value) or
        ("raise", exception)."""
        try:
            self.connection.send_bytes(request)
        except OSError:
            pass  # the child has ended: _receive says so
        return self._receive()

    def forget(self):
        """In a forked process: let go of the parent's child, untouched."""
        self.connection.close()

    def stop(self):
        self.connection.close()  # the child ends when it reads the end
        if os.getpid() != self.parent:
            return
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:  # stuck in a request: it is of no more use
            self.process.kill()
            self.process.wait()


def _stop(children):
    for child in children:
        child.stop()
    children.clear()


# Every BoardProcess alive, for a forked process to let go of their children.
_live = weakref.WeakSet()


class BoardProcess:
    """The request functions of a board module (status, write, ...), each made
    by a child process that drives the USB board with this serial number.
    Calls are one at a time, from any thread; a forked process gets a child
    of its own at its first call."""

    BOARD = "usb"

    def __init__(self, serial):
        check_serial(serial)
        self.SERIAL = serial
        self._lock = threading.Lock()
        self._children = [_Child(serial)]  # at most one: the list outlives this object
        weakref.finalize(self, _stop, self._children)
        _live.add(self)

    def _call(self, name, *args):
        # What cannot cross to the child fails here, before anything is sent.
        request = pickle.dumps((name, tuple(_portable(argument) for argument in args)))
        with self._lock:
            if not self._children:
                self._children.append(_Child(self.SERIAL))
            try:
                outcome, value = self._children[0].call(request)
            except ChildProcessError:
                self._children.clear()  # the next call starts another
                raise
            except BaseException:
                # Interrupted between asking and the answer (Ctrl-C): the
                # answer would come to the next call. End this child.
                _stop(self._children)
                raise
        if outcome == "raise":
            raise value
        return value

    def _forked(self):
        self._lock = threading.Lock()  # another thread may have held it
        for child in self._children:
            child.forget()
        self._children.clear()


def _request(name):
    def request(self, *args):
        return self._call(name, *args)
    request.__name__ = name
    return request


for _name in REQUESTS:
    setattr(BoardProcess, _name, _request(_name))

def _after_fork_in_child():
    for board in list(_live):
        board._forked()


os.register_at_fork(after_in_child=_after_fork_in_child)


def _choose(usb, serial, folder):
    """Before the library's first request: the settings this process would
    read, with `serial`, as its own board.conf. Settings that are malformed
    stay as they are, so that every request fails as through open("usb")."""
    try:
        settings = usb.settings()
    except ValueError:
        return
    path = os.path.join(folder, "dacbench", "board.conf")
    os.mkdir(os.path.dirname(path))
    with open(path, "w", encoding="utf-8", errors="surrogateescape") as conf:
        conf.write(f"usb-id = {settings['usb_id']}\nserial = {serial}\n"
                   f"timeout-ms = {settings['timeout_ms']}\n")
    os.environ.pop("DACBENCH_BOARD", None)
    os.environ["XDG_CONFIG_HOME"] = folder
    chosen = usb.settings()
    if chosen != dict(settings, serial=serial, source=path):
        raise ValueError(f"serial {serial!r}: the USB library reads {chosen} from it")


def _serve(fd, serial):
    # Ctrl-C at a terminal reaches the whole process group: the parent
    # decides, and its end is this child's.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    connection = Connection(int(fd))
    from dacbench import _usb

    with tempfile.TemporaryDirectory(prefix="dacbench-board-") as folder:
        try:
            _choose(_usb, serial, folder)
        except ValueError as problem:
            connection.send(problem)
            return
        connection.send(None)
        while True:
            try:
                name, args = connection.recv()
            except EOFError:
                return
            try:
                if name not in REQUESTS:
                    raise ValueError(f"no request {name!r}")
                answer = ("return", getattr(_usb, name)(*args))
            except Exception as error:  # the caller's, as if it had called here
                answer = ("raise", error)
            connection.send(answer)


if __name__ == "__main__":
    _serve(*sys.argv[1:])
