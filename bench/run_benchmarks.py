"""Runs every benchmark listed in the manifest that bench/CMakeLists.txt
writes, then its peer script, and prints a table of throughputs and ratios.

Usage: run_benchmarks.py MANIFEST
Each manifest line: name <TAB> program <TAB> peer script (may be empty).
Ours is Google Benchmark's median of seven repetitions; the peer reports its
own median. A ratio below its goal (1.0, or the benchmark's own "goal"
counter) is flagged but does not fail the run.
"""
import json
import os
import subprocess
import sys
import tempfile

REPETITIONS = 7


def run_ours(program):
    """{benchmark name: bytes per second}, and {name: (label, bytes per second)}
    for the in-program peers ("peer/<name>"), from one run of a program."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "out.json")
        subprocess.run([program, f"--benchmark_repetitions={REPETITIONS}",
                        "--benchmark_report_aggregates_only=true",
                        f"--benchmark_out={out}", "--benchmark_out_format=json"],
                       check=True)
        with open(out) as f:
            report = json.load(f)
    medians = [b for b in report["benchmarks"]
               if b.get("aggregate_name") == "median" and "bytes_per_second" in b]
    # A benchmark may set its own goal for ours/peer with a "goal" counter
    # (a check that may add at most 10% to its peer's work sets 1/1.1).
    ours = {b["run_name"]: (b["bytes_per_second"], b.get("goal", 1.0)) for b in medians
            if not b["run_name"].startswith("peer/")}
    peers = {b["run_name"][len("peer/"):]: (b.get("label") or "same program",
                                            b["bytes_per_second"])
             for b in medians if b["run_name"].startswith("peer/")}
    # A benchmark that times its peer in the same loop reports the peer's
    # throughput in a "peer_bytes_per_second" counter, and says what it is in
    # its label.
    peers.update({b["run_name"]: (b.get("label") or "same loop", b["peer_bytes_per_second"])
                  for b in medians if "peer_bytes_per_second" in b})
    return ours, peers


def run_peer(script):
    """{benchmark name: (what the peer ran, bytes per second)}."""
    lines = subprocess.run([sys.executable, script], check=True, text=True,
                           stdout=subprocess.PIPE).stdout.splitlines()
    results = {}
    for line in lines:
        entry = json.loads(line)
        results[entry["name"]] = (entry["peer"], entry["bytes_per_second"])
    return results


def mb(bytes_per_second):
    return f"{bytes_per_second / 1e6:10.4g}"


def main():
    with open(sys.argv[1]) as f:
        entries = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    rows = []
    for name, program, peer_script in entries:
        print(f"== {name}", flush=True)
        ours, peers = run_ours(program)
        if peer_script:
            peers.update(run_peer(peer_script))
        for bench, (speed, goal) in ours.items():
            rows.append((bench, speed, goal, peers.get(bench)))

    below = 0
    print()
    print(f"{'benchmark':<34}{'ours MB/s':>10}{'peer MB/s':>11}{'ours/peer':>11}  peer")
    for bench, speed, goal, peer in rows:
        if peer is None:
            print(f"{bench:<34}{mb(speed)}{'-':>11}{'-':>11}")
            continue
        what, peer_speed = peer
        ratio = speed / peer_speed
        flag = "" if ratio >= goal else f"  (below its goal {goal:.2f})"
        below += ratio < goal
        if goal < 1.0 and ratio < 1.0:  # a faster ours adds nothing
            what += f"; ours adds {(1 / ratio - 1) * 100:.1f}% to its time"
        print(f"{bench:<34}{mb(speed)} {mb(peer_speed)}{ratio:11.2f}  {what}{flag}")
    print("(MB/s: millions of payload bytes per second; goal: ours/peer >= 1.0,"
          " or the benchmark's own goal)")
    if below:
        print(f"{below} benchmark(s) below their goal")


if __name__ == "__main__":
    main()
