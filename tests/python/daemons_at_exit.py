"""Ends while a daemon thread is in (or just out of) a board call, for
test_threads.py: python3 daemons_at_exit.py BOARD REQUEST, REQUEST status
(a read) or load_ramp (a write of bytes Python holds)."""
import sys
import threading

import workload

board = workload.open_board(sys.argv[1])
request = {"status": lambda: board.status(0),
           "load_ramp": lambda: board.load_ramp(0, workload.RECORDS[0].encode())}[sys.argv[2]]
calling = threading.Event()


def poll():
    while True:
        request()
        calling.set()


threading.Thread(target=poll, daemon=True).start()
calling.wait()
