"""A USB board chosen by its serial number, driven from a process of its own
(dacbench/_process.py), where no board is attached: what crosses between
the processes, a process that ends, and a fork. python_usb_test has it reach
emulated boards."""
import errno
import multiprocessing
import threading

import pytest

import dacbench


def no_such_device(board):
    with pytest.raises(dacbench.BoardError) as raised:
        board.start(1)
    assert (raised.value.errno, str(raised.value)) == (
        errno.ENODEV, "start on channel 1: 19: No such device")


def test_a_board_error_crosses_whole(no_usb_board):
    board = dacbench.open("usb", serial="A7")
    assert (board.kind, board.serial, repr(board)) == (
        "usb", "A7", "<dacbench.Board 'usb' serial='A7'>")
    no_such_device(board)


def test_a_board_process_that_ends_is_said_and_the_next_request_starts_another(no_usb_board):
    board = dacbench.open("usb", serial="A7")
    child = board._library._children[0].process
    child.kill()
    with pytest.raises(ChildProcessError, match="the process driving the usb board 'A7' ended"):
        board.start(1)
    no_such_device(board)


def test_threads_share_one_board_process(no_usb_board):
    board = dacbench.open("usb", serial="A7")
    errors = []

    def requests():
        for _ in range(50):
            try:
                board.status(0)
            except dacbench.BoardError as error:
                errors.append(error.errno)

    threads = [threading.Thread(target=requests) for _ in range(4)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert errors == [errno.ENODEV] * 200


def child_process(board):
    return board._library._children[0].process.pid


def in_a_fork(board, parents):
    # Its own board process, not the parent's, whose lock it finds free.
    no_such_device(board)
    assert child_process(board) != parents


def test_a_forked_process_gets_a_board_process_of_its_own(no_usb_board):
    board = dacbench.open("usb", serial="A7")
    stop = threading.Event()

    def poll():
        while not stop.is_set():
            with pytest.raises(dacbench.BoardError):
                board.status(0)

    poller = threading.Thread(target=poll)
    poller.start()
    try:
        context = multiprocessing.get_context("fork")
        forks = [context.Process(target=in_a_fork, args=(board, child_process(board)))
                 for _ in range(5)]
        for fork in forks:
            fork.start()
        for fork in forks:
            fork.join(timeout=60)  # not a time limit: a deadlocked child never ends
        assert [fork.exitcode for fork in forks] == [0] * 5
    finally:
        stop.set()
        poller.join()
    no_such_device(board)  # the parent's own still answers
