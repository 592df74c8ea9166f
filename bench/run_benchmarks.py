"""Runs every benchmark listed in the manifest that bench/CMakeLists.txt
writes, each beside its peer, and prints a table of medians and ratios.

Usage: run_benchmarks.py MANIFEST
Each manifest line: name <TAB> program <TAB> peer (may be empty) [<TAB> kind].

Ours and the peer take turns: every round runs ours once and the peer once,
the one first that went second in the round before, so both see the same
machine, however its load drifts. Each round gives a ratio ours/peer; the
table shows each side's median, the median of the rounds' ratios and their
spread (lowest to highest).

Kinds:
  gbench   (the default) a Google Benchmark program, one run a round. Its
           peer is a Python script run with the same python3, printing one
           JSON object a line, {"name": "<benchmark>", "peer": "<what it ran>",
           "bytes_per_second": <number>}, for one timed repetition when given
           the argument 1; or a benchmark of the same program named
           "peer/<benchmark name>" (its label says what it ran); or the peer
           timed in the benchmark's own loop, in a "peer_bytes_per_second"
           counter. Throughput: the goal is ours/peer >= 1.0, or the
           benchmark's own "goal" counter. A benchmark with "peak_bytes" and
           "peer_peak_bytes" counters is a memory row instead: the peak
           memory of ours and of the peer, lower is better, its goal the
           "goal" counter.
  figures  a program that measures ours and its peer itself, taking turns,
           and prints one JSON object a line for each figure: {"name",
           "unit", "ours", "peer", "peer_label", "goal", "higher_is_better"}
           (the peer's three may be left out). It exits non-zero when what it
           measured went wrong.
  startup  program and peer are two windows, timed from start to first frame
           in Xvfb, with their idle memory (bench/startup/startup_bench.py,
           which takes the turns itself). Lower is better; the goals are the
           figures' own.

A ratio on the wrong side of its goal is flagged but does not fail the run; a
"goal" counter of 0 reports the figure with no goal.
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "startup"))
import startup_bench  # noqa: E402

ROUNDS = 7
STARTUP_ROUNDS = 16


class Row:
    """One benchmark's figures, ours and the peer's, one pair a round."""

    def __init__(self, name, unit, higher_is_better, goal, peer=None):
        self.name, self.unit, self.goal, self.peer = name, unit, goal, peer
        self.higher_is_better = higher_is_better
        self.ours, self.theirs = [], []

    def ratios(self):
        return [o / t for o, t in zip(self.ours, self.theirs)]

    def meets_goal(self, ratio):
        return ratio >= self.goal if self.higher_is_better else ratio <= self.goal


def run_gbench(program):
    """{benchmark: (bytes/s, goal)}, {benchmark: (what the peer ran, bytes/s)},
    {benchmark: (peak bytes, the peer's, goal, what the peer ran)} from one run
    of a Google Benchmark program."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "out.json")
        subprocess.run([program, f"--benchmark_out={out}", "--benchmark_out_format=json"],
                       check=True, stdout=subprocess.DEVNULL)
        with open(out) as f:
            report = json.load(f)
    iterations = [b for b in report["benchmarks"] if b.get("run_type") == "iteration"]
    memory = {b["run_name"]: (b["peak_bytes"], b["peer_peak_bytes"], b.get("goal", 1.0),
                              b.get("label") or "same program")
              for b in iterations if "peak_bytes" in b}
    runs = [b for b in iterations if "bytes_per_second" in b and "peak_bytes" not in b]
    # A benchmark may set its own goal for ours/peer with a "goal" counter
    # (a check that may add at most 10% to its peer's work sets 1/1.1).
    ours = {b["run_name"]: (b["bytes_per_second"], b.get("goal", 1.0)) for b in runs
            if not b["run_name"].startswith("peer/")}
    peers = {b["run_name"][len("peer/"):]: (b.get("label") or "same program",
                                            b["bytes_per_second"])
             for b in runs if b["run_name"].startswith("peer/")}
    peers.update({b["run_name"]: (b.get("label") or "same loop", b["peer_bytes_per_second"])
                  for b in runs if "peer_bytes_per_second" in b})
    return ours, peers, memory


def run_peer_script(script):
    """{benchmark: (what the peer ran, bytes/s)}, from one timed repetition."""
    lines = subprocess.run([sys.executable, script, "1"], check=True, text=True,
                           stdout=subprocess.PIPE).stdout.splitlines()
    return {e["name"]: (e["peer"], e["bytes_per_second"]) for e in map(json.loads, lines)}


def gbench_rows(program, peer_script):
    rows = {}
    for round_ in range(ROUNDS):
        turns = ["ours", "peer"] if round_ % 2 == 0 else ["peer", "ours"]
        peers = {}
        for turn in turns:
            if turn == "ours":
                ours, in_program, memory = run_gbench(program)
                peers.update(in_program)
                for bench, (peak, peer_peak, goal, what) in memory.items():
                    row = rows.setdefault(bench, Row(bench, "MB", False, goal, what))
                    row.ours.append(peak / 1e6)
                    row.theirs.append(peer_peak / 1e6)
            elif peer_script:
                peers.update(run_peer_script(peer_script))
        for bench, (speed, goal) in ours.items():
            row = rows.setdefault(bench, Row(bench, "MB/s", True, goal))
            if bench in peers:
                row.peer, peer_speed = peers[bench]
                row.ours.append(speed / 1e6)
                row.theirs.append(peer_speed / 1e6)
            else:
                row.ours.append(speed / 1e6)
    return list(rows.values())


def figures_rows(program):
    rows = {}
    for _ in range(ROUNDS):
        out = subprocess.run([program], check=True, text=True, stdout=subprocess.PIPE).stdout
        for figure in map(json.loads, out.splitlines()):
            row = rows.setdefault(figure["name"], Row(
                figure["name"], figure["unit"], figure.get("higher_is_better", True),
                figure.get("goal"), figure.get("peer_label")))
            row.ours.append(figure["ours"])
            if "peer" in figure:
                row.theirs.append(figure["peer"])
    return list(rows.values())


def startup_rows(program, peer):
    figures = startup_bench.measure(program, peer, STARTUP_ROUNDS)
    rows = []
    for f in figures:
        row = Row(f["name"], f["unit"], False, f.get("goal"), f["peer"])
        row.ours, row.theirs = f["ours"], f["theirs"]
        rows.append(row)
    return rows


def number(value):
    return f"{value:.4g}"


def print_table(rows):
    print()
    width = max([len("benchmark")] + [len(row.name) for row in rows]) + 2
    print(f"{'benchmark':<{width}}{'ours':>14}{'peer':>14}{'ours/peer':>11}{'spread':>14}"
          f"{'goal':>8}  peer")
    off_goal = 0
    for row in rows:
        ours = f"{number(statistics.median(row.ours))} {row.unit}"
        if not row.theirs:
            print(f"{row.name:<{width}}{ours:>14}{'-':>14}")
            continue
        theirs = f"{number(statistics.median(row.theirs))} {row.unit}"
        ratios = row.ratios()
        ratio = statistics.median(ratios)
        spread = f"{min(ratios):.2f}-{max(ratios):.2f}"
        goal, flag = "", ""
        if row.goal:  # none, or 0: a figure reported without a goal
            goal = (">=" if row.higher_is_better else "<=") + f"{row.goal:.2f}"
            if not row.meets_goal(ratio):
                flag = "  (off its goal)"
                off_goal += 1
        what = row.peer
        # A goal below 1.0 is an overhead budget; a faster ours adds nothing.
        if row.higher_is_better and row.goal is not None and row.goal < 1.0 and ratio < 1.0:
            what += f"; ours adds {(1 / ratio - 1) * 100:.1f}% to its time"
        print(f"{row.name:<{width}} {ours:>13} {theirs:>13}{ratio:11.2f}{spread:>14}{goal:>8}"
              f"  {what}{flag}")
    print(f"(medians of {ROUNDS} rounds, {STARTUP_ROUNDS} for start-up, ours and the peer taking"
          " turns; ours/peer: the median of the rounds' ratios, spread: lowest to highest;"
          " MB/s: millions of payload bytes per second)")
    if off_goal:
        print(f"{off_goal} benchmark(s) off their goal")


def main():
    with open(sys.argv[1]) as f:
        entries = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    rows = []
    for entry in entries:
        name, program, peer = entry[:3]
        kind = entry[3] if len(entry) > 3 else "gbench"
        print(f"== {name}", flush=True)
        if kind == "startup":
            rows += startup_rows(program, peer)
        elif kind == "figures":
            rows += figures_rows(program)
        else:
            rows += gbench_rows(program, peer)
    print_table(rows)


if __name__ == "__main__":
    main()
