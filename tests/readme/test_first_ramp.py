"""The README's "A first ramp" examples, run as a newcomer types them: the
shell's dacctl-sim lines, the Python session and the SCPI session, on a
simulated board of the test's own. Each answer the README shows must be what
the program answers; where the value depends on when it is read (the output
that climbs, the ticks so far) only its shape is compared, digits as any
digits. The window's steps are the window tests' to check."""
import code
import contextlib
import io
import os
import pathlib
import re
import subprocess

import pytest

DACCTL = os.environ["DACCTL_SIM"]
README = pathlib.Path(__file__).resolve().parents[2] / "README.md"
# Answers that change while the ramp plays: the output, the ticks, a level.
MOVING = re.compile(r"output|ticks|^\d+$|^'\d+;\d+'$")


def section(title):
    """The indented example lines under the README's '### title'."""
    text = README.read_text(encoding="utf-8")
    part = text.split("\n### " + title + "\n", 1)[1].split("\n#", 1)[0]
    return [line[4:] for line in part.splitlines() if line.startswith("    ")]


def without_comment(line):
    return re.sub(r"\s+# .*$", "", line)


def check_answer(expected, got):
    """The answer's lines against the README's: the same, or where they move
    the same but for their digits."""
    assert len(got) == len(expected), f"README shows {expected}, the program answered {got}"
    for want, have in zip(expected, got):
        if MOVING.search(want):
            shape = re.escape(want)
            shape = re.sub(r"\d+", r"\\d+", shape)
            assert re.fullmatch(shape, have), f"README shows {want!r}, the program answered {have!r}"
        else:
            assert have == want


def steps(lines, prompt):
    """Each command after `prompt` with the answer lines that follow it."""
    out = []
    for line in lines:
        if line.startswith(prompt):
            out.append([without_comment(line[len(prompt):]), []])
        elif line.startswith("... ") and out:
            out[-1][0] += "\n" + without_comment(line[4:])
        elif out:
            out[-1][1].append(line)
    return out


def run_python(lines, replace=lambda s: s):
    """The '>>>' lines in one interpreter, each answer as the interpreter
    prints it."""
    interpreter = code.InteractiveInterpreter()
    for source, expected in steps([l for l in lines if not l.startswith("$ ")], ">>> "):
        printed = io.StringIO()
        with contextlib.redirect_stdout(printed):
            compiled = code.compile_command(replace(source), symbol="single")
            assert compiled is not None, source
            interpreter.runcode(compiled)
        check_answer(expected, printed.getvalue().splitlines())


@pytest.fixture(autouse=True)
def fresh_board():
    subprocess.run([DACCTL, "power-cycle"], check=True, capture_output=True)
    yield
    for channel in "012":
        subprocess.run([DACCTL, "stop", channel], capture_output=True)


def test_the_shell_lines_answer_as_shown():
    shell = steps(section("In the shell"), "$ ")
    assert shell, "no shell example"
    for command, expected in shell:
        words = command.split()
        assert words[0] == "build/bin/dacctl-sim", command
        if words[1] == "watch":  # runs until Ctrl-C: one redraw is enough
            words += ["--count", "1"]
            expected = None
        done = subprocess.run([DACCTL, *words[1:]], capture_output=True, text=True, timeout=30)
        assert done.returncode == 0, f"{command}: {done.stderr}"
        if expected is not None:
            check_answer(expected, done.stdout.splitlines())


def test_the_python_session_answers_as_shown():
    run_python(section("In Python"))


@pytest.mark.skipif(os.environ.get("README_SERVE") != "1", reason="a build without the server")
def test_the_scpi_session_answers_as_shown():
    lines = section("Over SCPI")
    start = lines[0]
    assert start.startswith("$ build/bin/dacctl-sim serve &"), start
    server = subprocess.Popen([DACCTL, "serve", "--listen", "127.0.0.1:0"],
                              stdout=subprocess.PIPE, text=True)
    try:
        listening = server.stdout.readline().strip()
        port = listening.rsplit(":", 1)[1]
        check_answer([lines[1].replace(":5025", ":" + port)], [listening])
        run_python(lines[2:], lambda source: source.replace("::5025::", f"::{port}::"))
    finally:
        server.terminate()
        server.wait(timeout=10)
