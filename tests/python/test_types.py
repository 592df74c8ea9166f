"""What a type checker makes of the package, as a user's code meets it:
mypy (Debian's) on a function that returns from inside a with block and
reads set_tick's fields by name."""
import os
import subprocess
import sys

import pytest

USER_CODE = '''
import dacbench

def divisor() -> int:
    with dacbench.open("sim", name="typed") as board:
        return board.set_tick(1000).divisor

def rate(board: dacbench.Board) -> float:
    return board.set_tick(1000).hz
'''


def test_mypy_finds_nothing_wrong_in_code_that_uses_the_board(tmp_path):
    pytest.importorskip("mypy")
    (tmp_path / "user.py").write_text(USER_CODE)
    package_root = os.path.dirname(os.path.dirname(__import__("dacbench").__file__))
    run = subprocess.run(
        [sys.executable, "-m", "mypy", "--follow-imports=silent", "--no-incremental",
         "--cache-dir", str(tmp_path / "cache"), str(tmp_path / "user.py")],
        capture_output=True, text=True, env=dict(os.environ, MYPYPATH=package_root))
    assert run.returncode == 0, run.stdout + run.stderr


def test_dir_lists_only_the_public_names():
    import dacbench
    assert dir(dacbench) == sorted(dacbench.__all__ + ["__version__"])
