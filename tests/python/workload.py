"""Requests from several threads at once, and what each must find, for
test_threads.py: in its own process and in the processes it starts (which
import this module by name)."""
import os
import threading

import dacbench
from dacbench import RampRecord, StatusBlock, _recording
from recorder import Call, calls

FOLDER = os.path.dirname(os.path.abspath(__file__))

# One record a thread, each field telling the thread: a record that mixed
# two threads' bytes would be none of these.
RECORDS = [RampRecord(bias=1000 * (t + 1), amplitude=t + 1, up=t + 1, hold=t + 1, down=t + 1)
           for t in range(8)]


def open_board(board):
    """The simulated board, or a Board over the recording board library."""
    return dacbench.Board(_recording) if board == "recording" else dacbench.open(board)


def one_request(board):
    open_board(board).status(0)


def _recording_thread(board, thread, requests):
    # Each call says which thread sent it and when (index, value), with data
    # of its own.
    sent = []
    for i in range(requests):
        data = bytes([thread, i % 256]) * (1 + i % 5)
        board.raw_out(0x40 + thread, i, thread, data)
        sent.append(Call.write(request=0x40 + thread, value=i, index=thread, data=data))
    return sent


def _sim_thread(board, thread, requests):
    # Each thread loads its own record on a channel that others share, and
    # reads the channel back: the block is whole and names that channel, and
    # its record is one some thread loaded, whole.
    channel = thread % 3
    problems = []
    for _ in range(requests):
        board.load_ramp(channel, RECORDS[thread])
        block = board.status_block(channel)
        if block.channel != channel or block.ramp not in RECORDS:
            problems.append(f"thread {thread}: {block!r}")
    return problems


def check(board, threads=4, requests=200):
    """Runs `threads` threads making requests on `board` at once. Returns
    None when every call stayed whole and one at a time, else what went
    wrong."""
    library = open_board(board)
    work = _recording_thread if board == "recording" else _sim_thread
    if board == "recording":
        _recording.reset()
    results = [None] * threads
    start = threading.Barrier(threads)

    def run(thread):
        start.wait()
        results[thread] = work(library, thread, requests)

    workers = [threading.Thread(target=run, args=(t,)) for t in range(threads)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()

    if board != "recording":
        problems = [problem for result in results for problem in result]
        return "; ".join(problems[:5]) or None
    recorded = calls()
    for thread, sent in enumerate(results):
        if [c for c in recorded if c.index == thread] != sent:
            return f"thread {thread}'s calls did not arrive whole and in order"
    if len(recorded) != threads * requests:
        return f"{len(recorded)} calls recorded, {threads * requests} sent"
    if _recording.overlaps() != 0:
        return f"{_recording.overlaps()} calls began while another was in the library"
    return None
