"""Ends while a daemon thread is in (or just out of) a board call, for
test_threads.py: python3 daemons_at_exit.py BOARD."""
import sys
import threading

import workload

board = workload.open_board(sys.argv[1])
calling = threading.Event()


def poll():
    while True:
        board.status(0)
        calling.set()


threading.Thread(target=poll, daemon=True).start()
calling.wait()
