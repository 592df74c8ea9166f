"""What a VISA client cannot show: clients that leave mid-line, send a line too
long, never read, flood, or are one too many; how the server listens, logs
and stops."""
import os
import re
import shutil
import signal
import socket
import subprocess
import threading
import time

import pytest

from conftest import DEADLINE, RECORDING, SIM, Server, call, wait_until


def test_a_client_that_leaves_mid_line_has_nothing_of_it_run(serve):
    server = serve(RECORDING, "-v")
    client = server.connect()
    client.send("DAC0:STAR\n*OPC?\n")
    assert client.line() == "1\n"
    client.send("DAC1:STAR;DAC2:STAR")
    client.close()
    assert server.wait_for_log("left in the middle of a line").endswith("its 19 bytes are not run")
    assert server.stop() == 0
    assert server.calls == [call("write", 1, 0, null=True)]


def test_a_line_over_64_kib_is_dropped_and_the_connection_lives(serve):
    server = serve(RECORDING)
    client = server.connect()
    # 2 MiB of commands that would each reach the board.
    line = "DAC0:STAR;" * (2 * 1024 * 1024 // 10)
    client.send(line + "\n*OPC?\n")
    assert client.line() == "1\n"
    assert client.query("SYST:ERR?") == (
        f'-223,"Too much data;a line of {len(line)} bytes, over the 65536 a line may hold, '
        'was dropped"')
    # One of 64 KiB exactly is still a line.
    client.send("*OPC?;" + " " * (65536 - 11) + "*OPC?\n")
    assert client.line() == "1;1\n"
    assert client.query("SYST:ERR:COUN?") == "0"
    client.close()
    assert server.stop() == 0
    assert server.calls == []


def test_a_flood_of_clients_each_gets_its_own_answers_in_order(serve):
    """8 clients, 10,000 queries each, all sent before any answer is read: each
    answer names its query (an error echoing a number of that client's, or the
    status block of that client's channel)."""
    server = serve()
    clients = [server.connect() for _ in range(8)]
    queries = 10_000
    results = [None] * len(clients)

    def lines(n):
        for k in range(queries // 2):
            yield f"TICK {5_000_000 + n * 100_000 + k}\nSYST:ERR?\nDAC{n % 3}:STATUS?\n"

    def run(n, client):
        writer = threading.Thread(target=lambda: client.send("".join(lines(n))))
        writer.start()
        results[n] = [client.line() for _ in range(queries)]
        writer.join()

    threads = [threading.Thread(target=run, args=(n, c)) for n, c in enumerate(clients)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=DEADLINE * 6)
    for n, answers in enumerate(results):
        assert answers is not None and len(answers) == queries, n
        for k in range(queries // 2):
            assert answers[2 * k] == (
                f'-222,"Data out of range;The tick rate {5_000_000 + n * 100_000 + k} Hz is '
                'out of range: the board takes 62 to 4000000 Hz"\n'), (n, k)
            assert answers[2 * k + 1].startswith(f"{n % 3:02X} "), (n, k)
    for client in clients:
        client.close()
    assert server.stop() == 0


def test_an_idle_or_slow_client_stalls_no_one(serve):
    server = serve()
    idle = server.connect()
    idle.send("DAC0:ST")  # half a line, and then nothing
    # One that sends and never reads: the server stops reading from it once it
    # owes it enough, and goes on with the others.
    slow = server.connect()
    slow.socket.settimeout(None)
    flood = threading.Thread(target=lambda: _send_until_refused(slow, b"*IDN?\n" * 100_000),
                             daemon=True)
    flood.start()
    other = server.connect()
    for _ in range(100):
        assert other.query("*IDN?").startswith("dacbench,simulated,")
    for client in (idle, slow, other):
        client.socket.shutdown(socket.SHUT_RDWR)
        client.close()
    assert server.stop() == 0


def _send_until_refused(client, data):
    try:
        for _ in range(100):
            client.send(data)
    except OSError:
        pass  # closed by the test


def test_eight_silent_clients_then_a_ninth_is_told_why(serve):
    server = serve()  # 8 at most, and no -v: the refusal is said anyway
    silent = [server.connect() for _ in range(8)]
    ninth = server.connect()
    assert ninth.line() == '-310,"System error;all 8 connections are in use"\n'
    assert ninth.line() == ""  # then closed
    assert server.wait_for_log(" refused: all 8 connections are in use").startswith(
        "dacctl-sim serve: 127.0.0.1:")
    # A slot freed is taken again.
    silent.pop().close()

    def answered():
        client = server.connect()
        try:
            return client.query("*OPC?") == "1"
        finally:
            client.close()

    wait_until(answered, "no slot came free")
    for client in silent + [ninth]:
        client.close()
    assert server.stop() == 0


def test_a_silent_client_is_closed_after_the_idle_timeout(serve):
    server = serve(SIM, "--idle-timeout", "1", "-v")
    silent, talking = server.connect(), server.connect()
    for _ in range(8):  # 2 s of a query every 0.25 s
        assert talking.query("*OPC?") == "1"
        time.sleep(0.25)
    assert silent.line() == ""
    assert "silent for 1 s (--idle-timeout): closed" in server.wait_for_log("--idle-timeout")
    assert talking.query("*OPC?") == "1"
    for client in (silent, talking):
        client.close()
    assert server.stop() == 0


@pytest.mark.skipif(shutil.which("ss") is None, reason="no ss (iproute2) here")
def test_every_connection_keeps_alive(serve):
    server = serve()
    client = server.connect()
    assert client.query("*OPC?") == "1"
    # The server's end of the connection, as the system shows its timers.
    shown = subprocess.run(["ss", "-tnoH", "state", "established", f"( sport = :{server.port} )"],
                           capture_output=True, text=True, check=True).stdout
    assert "timer:(keepalive," in shown, shown
    client.close()
    assert server.stop() == 0


@pytest.mark.parametrize("then", ["read the log", "stop"])
def test_a_stderr_nobody_reads_holds_up_no_client(then):
    server = Server(SIM, "--listen", "127.0.0.1:0", "-v", read_log=False)
    try:
        client = server.connect()
        # Each command is a log line: 40 bytes or so, 20,000 of them, far more
        # than the pipe and the log's backlog hold.
        client.send("*OPC?\n" * 20_000)
        for _ in range(20_000):
            assert client.line() == "1\n"
        if then == "read the log":
            # Once read again, the log says how many lines it dropped.
            reader = threading.Thread(target=server._read_log, daemon=True)
            reader.start()
            assert re.fullmatch(r"\d+ log lines dropped",
                                server.wait_for_log("log lines dropped"))
        client.close()
        # Stopped while nobody reads: it still ends, at once.
        server.process.send_signal(signal.SIGTERM)
        assert server.process.wait(timeout=DEADLINE) == 0
    finally:
        server.kill()


@pytest.mark.parametrize("signum", [signal.SIGINT, signal.SIGTERM])
def test_a_signal_during_serve_in_run_ends_the_run(tmp_path, signum):
    script = tmp_path / "script"
    script.write_text("serve --listen 127.0.0.1:0\nstatus 0\n")
    environment = dict(os.environ, DACBENCH_SIM_BOARD=f"scpi-run-{os.getpid()}-{signum}")
    run = subprocess.Popen([SIM[0], "run", str(script)], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True, env=environment)
    assert run.stdout.readline().startswith("listening on 127.0.0.1:")
    run.send_signal(signum)
    out, err = run.communicate(timeout=DEADLINE)
    assert run.returncode == -signum, (out, err)
    assert out == ""  # the line after the serve never ran


@pytest.mark.parametrize("signum", [signal.SIGINT, signal.SIGTERM])
def test_a_signal_stops_it_after_the_answers_owed(serve, signum):
    server = serve(SIM, "-v")
    client = server.connect()
    assert client.query("DAC0:RAMP:OUTP 1,2,3,4,5;*OPC?") == "1"
    assert server.stop(signum) == 0
    assert client.line() == ""  # closed
    assert f"{signum.name}: stopping" in server.log()
    client.close()


def test_it_logs_connections_and_commands_when_asked(serve):
    server = serve(SIM, "-v")
    client = server.connect()
    assert client.query("*OPC?;FOO\x7f") == "1"
    client.close()
    server.wait_for_log("disconnected")
    assert server.stop() == 0
    peer = server.log()[0].split(": ")[0]
    assert server.log()[:4] == [
        f"{peer}: connected (1 of 8)",
        f"{peer}: *OPC? -> 1",
        f"{peer}: FOO\\x7F -> -102,\"Syntax error;'FOO\\x7F' is not a command header\"",
        f"{peer}: disconnected",
    ]


def _ipv6_loopback():
    try:
        with socket.socket(socket.AF_INET6) as s:
            s.bind(("::1", 0))
        return True
    except OSError:
        return False


@pytest.mark.skipif(not _ipv6_loopback(), reason="no IPv6 loopback here")
def test_it_listens_on_ipv6(serve):
    server = serve(SIM, "--listen", "[::1]:0")
    assert server.first_line == f"listening on [::1]:{server.port}\n"
    client = Server.connect(server)
    assert client.query("*OPC?") == "1"
    client.close()
    assert server.stop() == 0


def test_beyond_loopback_it_warns_that_scpi_has_no_authentication(serve):
    server = serve(SIM, "--listen", "0.0.0.0:0")
    assert server.first_line.startswith("listening on 0.0.0.0:")
    assert server.stop() == 0
    assert "SCPI has no authentication" in server.log()[0]


def test_advertised_or_told_why_not_it_serves(serve):
    """--advertise with an Avahi daemon announces the server; without one (as
    on a build machine) it says why, and serves all the same."""
    server = serve(SIM, "--advertise")
    line = server.wait_for_log("advertis")
    assert ("not advertised: " in line and line.endswith("; serving without it")) or (
        'advertising "dacbench simulated board" (_scpi-raw._tcp, port '
        f'{server.port}) through Avahi, but it listens on 127.0.0.1:{server.port} alone' in line)
    client = server.connect()
    assert client.query("*OPC?") == "1"
    client.close()
    assert server.stop() == 0


@pytest.mark.parametrize("listen, status, message", [
    ("5025", 2, "--listen: '5025' is not HOST:PORT."),
    ("127.0.0.1:99999", 2, "--listen: '127.0.0.1:99999': the port is a number, 0 to 65535"),
    ("no.such.host.invalid:0", 1, "cannot listen on no.such.host.invalid:0: "),
    ("taken", 1, "Address already in use"),
])
def test_what_it_cannot_listen_on(serve, listen, status, message):
    if listen == "taken":
        listen = f"127.0.0.1:{serve().port}"
    server = Server(SIM, "--listen", listen)
    assert server.first_line == ""
    assert server.process.wait(timeout=DEADLINE) == status
    server._reader.join(timeout=DEADLINE)
    assert message in server.log()[0]
    server.kill()


def test_a_trace_that_stops_being_written_is_said_to_every_client(serve, tmp_path):
    # Room for a few records only (ulimit -f, SIGXFSZ ignored).
    trace = tmp_path / "small.csv"
    server = serve(("/bin/sh", "-c", "trap '' XFSZ; ulimit -f 2; exec \"$0\" \"$@\"", SIM[0],
                    "--trace", str(trace), "serve"))
    watcher = server.connect()
    client = server.connect()
    for _ in range(200):
        client.query("DAC0:STAT?")
    said = f"writing trace file '{trace}': File too large"
    assert server.wait_for_log(said).endswith("; serving goes on, the requests unrecorded")
    for each in (watcher, client):
        assert each.query("SYST:ERR?") == f'-310,"System error;{said}"'
        assert each.query("SYST:ERR?") == '0,"No error"'  # once
        assert int(each.query("*ESR?")) & 8  # device-dependent error
    assert client.query("*IDN?").startswith("dacbench,")  # serving goes on
    watcher.close()
    client.close()
