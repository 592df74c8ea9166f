"""Peer of bytetext_bench: the same work done by Python's own byte text code.

ParseHexBytes   bytes.fromhex on the text FormatHexBytes makes
FormatHexBytes  bytes.hex(' ').upper()

Throughput is counted in payload bytes, the median of REPEATS timed runs
(the first argument, default seven; make bench asks for one at a time, taking
turns with ours), each run long enough (timeit's autorange) to time well.
"""
import json
import statistics
import sys
import timeit

REPEATS = int(sys.argv[1]) if len(sys.argv) > 1 else 7

# The same payload as bytetext_bench.cpp builds.
payload = bytes((i * 7 + i // 256) & 0xFF for i in range(65535))
text = "".join(" %02X" % b for b in payload)
assert bytes.fromhex(text) == payload
assert " " + payload.hex(" ").upper() == text


def throughput(work):
    timer = timeit.Timer(work)
    number, _ = timer.autorange()
    seconds = statistics.median(timer.repeat(repeat=REPEATS, number=number)) / number
    return len(payload) / seconds


version = "python %d.%d" % sys.version_info[:2]
for name, peer, work in [
    ("ParseHexBytes", "bytes.fromhex", lambda: bytes.fromhex(text)),
    ("FormatHexBytes", "bytes.hex(' ').upper()", lambda: payload.hex(" ").upper()),
]:
    print(json.dumps({"name": name, "peer": f"{version} {peer}",
                      "bytes_per_second": throughput(work)}))
