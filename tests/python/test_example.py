"""examples/test_ramp.py, the file a rig starts from, where no board is
attached: every test skips, saying why, rather than failing. (CTest runs it
on the simulated board as python_example.)"""
import os
import pathlib
import subprocess
import sys

EXAMPLE = pathlib.Path(__file__).parents[2] / "examples" / "test_ramp.py"


def test_the_example_skips_saying_why_when_no_board_is_attached(usb):
    # IDs no board has, so that a real board on this machine is never used.
    env = dict(os.environ, DACBENCH_TEST_BOARD="usb", DACBENCH_BOARD="0:0")
    run = subprocess.run([sys.executable, "-m", "pytest", "-q", "-rs", "-p", "no:cacheprovider",
                          str(EXAMPLE)], env=env, capture_output=True, text=True)
    assert run.returncode == 0, run.stdout + run.stderr
    assert "3 skipped" in run.stdout
    assert ("no usb board is attached (status on channel 0: 19: No such device); "
            "dacbench's docs/real-board.md says which board the library looks for") in run.stdout
