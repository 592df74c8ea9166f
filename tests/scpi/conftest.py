"""The instrument server as its clients meet it: a process of its own on a free
loopback port, `dacctl-sim serve` on the simulated board (DACCTL_SIM), or
scpi-serve-recording on the recording one (SCPI_SERVE_RECORDING), which prints
the calls that reached the board once it is stopped. Every test starts its own server, on a simulated board of its own
(a name of its own), so no two share a board."""
import json
import os
import re
import signal
import socket
import subprocess
import threading
import time

import pytest

# Each a server's command line, before its options.
SIM = (os.environ["DACCTL_SIM"], "serve")
RECORDING = (os.environ["SCPI_SERVE_RECORDING"],)
VERSION = os.environ["DACBENCH_VERSION"]

# How long a test waits for what must come; never a measure of speed.
DEADLINE = 20


_boards = iter(range(1, 1_000_000))


class Server:
    """A running server: its address, its log, and how it ends."""

    def __init__(self, command, *args, read_log=True):
        if "--listen" not in args:
            args = ("--listen", "127.0.0.1:0") + args
        # The simulated board is shared by every program that names it: a
        # server of its own gets a board of its own, as it powers up.
        self.board = f"{os.environ.get('DACBENCH_SIM_BOARD', 'scpi')}-{os.getpid()}-{next(_boards)}"
        environment = dict(os.environ, DACBENCH_SIM_BOARD=self.board)
        self.process = subprocess.Popen([*command, *args], stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, errors="replace",
                                        env=environment)
        self.first_line = self.process.stdout.readline()
        self._log = []
        self._log_changed = threading.Condition()
        # Without read_log, nobody reads its standard error.
        self._reader = threading.Thread(target=self._read_log if read_log else lambda: None,
                                        daemon=True)
        self._reader.start()
        match = re.fullmatch(r"listening on (.*):(\d+)\n", self.first_line)
        self.host = match.group(1).strip("[]") if match else None
        self.port = int(match.group(2)) if match else None
        self.calls = None

    def _read_log(self):
        for line in self.process.stderr:
            with self._log_changed:
                self._log.append(line.rstrip("\n"))
                self._log_changed.notify_all()

    @property
    def resource(self):
        return f"TCPIP0::127.0.0.1::{self.port}::SOCKET"

    def connect(self):
        """A plain socket to the server, reading line by line."""
        client = socket.create_connection((self.host, self.port), timeout=DEADLINE)
        return Client(client)

    def log(self):
        with self._log_changed:
            return list(self._log)

    def wait_for_log(self, pattern):
        """The first log line holding `pattern`, once it is there."""
        with self._log_changed:
            found = self._log_changed.wait_for(
                lambda: any(pattern in line for line in self._log), timeout=DEADLINE)
            assert found, f"no log line with {pattern!r} in {self._log}"
            return next(line for line in self._log if pattern in line)

    def stop(self, signum=signal.SIGTERM):
        """Stop it with a signal; its exit status. The recording server's calls
        are then in self.calls."""
        self.process.send_signal(signum)
        out = self.process.stdout.read()
        status = self.process.wait(timeout=DEADLINE)
        self._reader.join(timeout=DEADLINE)
        self.calls = [json.loads(line) for line in out.splitlines()]
        return status

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()
        self.process.stderr.close()


class Client:
    """A client on a plain socket: send lines, read answers."""

    def __init__(self, sock):
        self.socket = sock
        self.reader = sock.makefile("rb")

    def send(self, data):
        self.socket.sendall(data if isinstance(data, bytes) else data.encode())

    def line(self):
        return self.reader.readline().decode()

    def query(self, text):
        self.send(text + "\n")
        return self.line().rstrip("\n")

    def close(self):
        self.reader.close()
        self.socket.close()


@pytest.fixture
def serve():
    """serve(command, *args) starts a server (SIM or RECORDING); each is killed
    after the test if the test did not stop it."""
    servers = []

    def start(command=SIM, *args):
        server = Server(command, *args)
        servers.append(server)
        assert server.port is not None, f"{server.first_line!r}; {server.log()}"
        return server

    yield start
    for server in servers:
        server.kill()


def call(kind, value, index, data="", request=0xC6, null=False, count=None):
    """A call as the recording server prints it."""
    return {"kind": kind, "selector": 0xFFFFFFFD, "request": request, "value": value,
            "index": index, "count": len(data.split()) if count is None else count,
            "null": null, "bytes": data}


def wait_until(condition, what):
    deadline = time.monotonic() + DEADLINE
    while not condition():
        assert time.monotonic() < deadline, what
        time.sleep(0.01)
