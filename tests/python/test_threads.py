"""The module under threads, forks and exit: a request stays whole and one
at a time whoever calls, a forked child can make requests whatever another
thread was doing, and the interpreter exits cleanly with daemon threads
inside board calls."""
import multiprocessing
import os
import subprocess
import sys
import threading
import time

import pytest

import workload

BOARDS = ["sim", "recording"]
SCRIPT = os.path.join(workload.FOLDER, "daemons_at_exit.py")


@pytest.mark.parametrize("board", BOARDS)
def test_threads_calls_stay_whole_and_one_at_a_time(board, recording):
    assert workload.check(board) is None


@pytest.mark.parametrize("board", BOARDS)
def test_processes_each_with_threads_keep_every_call_whole(board):
    # Fresh processes, as spawn (and forkserver) start them, all at once.
    with multiprocessing.get_context("spawn").Pool(3) as pool:
        assert pool.map(workload.check, [board] * 3) == [None] * 3


@pytest.mark.parametrize("board", BOARDS)
def test_a_fork_while_another_thread_is_in_a_request_leaves_the_child_a_working_board(board):
    # A thread polls the board while the main thread forks children that
    # make a request each; a child that inherited the library's lock held
    # would never finish.
    library = workload.open_board(board)
    stop = threading.Event()

    def poll():
        while not stop.is_set():
            library.status(0)

    pollers = [threading.Thread(target=poll) for _ in range(2)]
    for poller in pollers:
        poller.start()
    try:
        context = multiprocessing.get_context("fork")
        children = [context.Process(target=workload.one_request, args=(board,)) for _ in range(20)]
        for child in children:
            child.start()
        # Not a time limit: a generous wait, as a deadlocked child never ends.
        deadline = time.monotonic() + 60
        for child in children:
            child.join(timeout=max(0, deadline - time.monotonic()))
        hung = [child for child in children if child.exitcode is None]
        for child in hung:
            child.kill()
        assert [child.exitcode for child in children] == [0] * 20
    finally:
        stop.set()
        for poller in pollers:
            poller.join()


@pytest.mark.parametrize("board", BOARDS)
@pytest.mark.parametrize("request_", ["status", "load_ramp"])
def test_exit_is_clean_while_daemon_threads_are_inside_board_calls(board, request_):
    # Each run ends while its thread is in (or just out of) a board call:
    # the interpreter must not take the thread's exit for a failure.
    for _ in range(10):
        run = subprocess.run([sys.executable, SCRIPT, board, request_], capture_output=True,
                             text=True)
        assert (run.returncode, run.stderr) == (0, "")
