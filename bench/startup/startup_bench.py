"""Start-up of the window against a minimal Qt Widgets window, in one Xvfb.

Usage: startup_bench.py OURS PEER [ROUNDS]

Each round starts both programs, one after the other (the order swaps every
round, so neither always runs on a machine the other has just warmed), and
times each from just before its start to its first frame: the programs print
"first-frame <ns>" (CLOCK_MONOTONIC, the clock time.monotonic_ns reads) when
DACBENCH_FIRST_FRAME is set. Once a program has shown its frame and sat idle
for a moment, its resident memory (Rss of /proc/PID/smaps_rollup) is read
and it is ended.

make bench (bench/run_benchmarks.py) calls measure(); run alone, this prints
one JSON object a line: per figure, ours and the peer's value in every round.
The main thread's CPU time to idle is shown beside the two goals, as a hint
of where the first frame's time goes.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

IDLE_SECONDS = 0.5
TIMEOUT_SECONDS = 20


class Xvfb:
    """An X server of its own on the first free display number."""

    def __enter__(self):
        display = 90
        while os.path.exists(f"/tmp/.X{display}-lock"):
            display += 1
        self.display = f":{display}"
        # -noreset: without it, a client that connects as the last one leaves
        # can fail to connect.
        self.process = subprocess.Popen(
            ["Xvfb", self.display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
             "-noreset"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while not os.path.exists(f"/tmp/.X11-unix/X{display}"):
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise RuntimeError("Xvfb did not start")
            time.sleep(0.05)
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        self.process.wait()


def rss_kib(pid):
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Rss:"):
                return int(line.split()[1])
    raise RuntimeError("no Rss in smaps_rollup")


def main_thread_cpu_ms(pid):
    """CPU time the main thread has run, in ms (schedstat counts nanoseconds)."""
    with open(f"/proc/{pid}/task/{pid}/schedstat") as f:
        return int(f.read().split()[0]) / 1e6


def start_to_first_frame(program, env):
    """(milliseconds to the first frame, idle resident KiB, main-thread CPU ms)
    of one start."""
    start = time.monotonic_ns()
    process = subprocess.Popen([program], env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True)
    try:
        line = process.stdout.readline()
        if not line.startswith("first-frame "):
            raise RuntimeError(f"{program} showed no frame (exit {process.poll()})")
        frame_ms = (int(line.split()[1]) - start) / 1e6
        time.sleep(IDLE_SECONDS)
        return frame_ms, rss_kib(process.pid), main_thread_cpu_ms(process.pid)
    finally:
        process.terminate()
        try:
            process.wait(TIMEOUT_SECONDS)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def measure(ours, peer, rounds):
    """Figures of `rounds` rounds: [{"name", "unit", "goal", "peer", "ours": [...],
    "theirs": [...]}], one value a round; none without Xvfb."""
    if shutil.which("Xvfb") is None:
        print("startup_bench: Xvfb is missing, no start-up figures", file=sys.stderr)
        return []
    with Xvfb() as x, tempfile.TemporaryDirectory() as runtime:
        env = dict(os.environ, DISPLAY=x.display, DACBENCH_FIRST_FRAME="1",
                   XDG_RUNTIME_DIR=runtime)
        env.pop("QT_QPA_PLATFORM", None)
        env.pop("WAYLAND_DISPLAY", None)
        # A first start of each, untimed: the figures are for warm starts,
        # with the libraries in the page cache, as a user starting it again sees.
        start_to_first_frame(ours, env)
        start_to_first_frame(peer, env)
        figures = {"ours": [], "peer": []}
        for round_ in range(rounds):
            order = ["ours", "peer"] if round_ % 2 == 0 else ["peer", "ours"]
            for who in order:
                figures[who].append(start_to_first_frame(ours if who == "ours" else peer, env))
    peer_name = "QMainWindow + one QLabel, same size"

    def figure(name, unit, goal, index, scale=1.0):
        return {"name": name, "unit": unit, "goal": goal, "peer": peer_name,
                "ours": [f[index] * scale for f in figures["ours"]],
                "theirs": [f[index] * scale for f in figures["peer"]]}

    return [figure("StartToFirstFrame", "ms", 1.2, 0),
            figure("IdleRss", "MiB", 1.1, 1, 1 / 1024),
            # Not a goal: where the first frame's time goes, load aside.
            figure("MainThreadCpu", "ms", None, 2)]


def main():
    ours, peer = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 12
    for f in measure(ours, peer, rounds):
        print(json.dumps(f))


if __name__ == "__main__":
    main()
