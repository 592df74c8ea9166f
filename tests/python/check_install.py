"""Installs the build into a scratch folder with each prefix a user meets
(/usr as the .deb installs, /usr/local as `make install` does) and checks that
the dacbench package lands where this python3 looks for modules under that
prefix, that it imports from there, and that its board modules find their
board libraries by their RPATH.

Usage: check_install.py BUILD_DIR"""
import os
import subprocess
import sys
import tempfile

build = sys.argv[1]


def fail(message):
    sys.exit(f"check_install: {message}")


for prefix in ("/usr", "/usr/local"):
    with tempfile.TemporaryDirectory() as stage:
        subprocess.run(["cmake", "--install", build, "--prefix", prefix],
                       env=dict(os.environ, DESTDIR=stage), check=True, stdout=subprocess.DEVNULL)
        found = [root for root, _, files in os.walk(stage)
                 if os.path.basename(root) == "dacbench" and "__init__.py" in files]
        if len(found) != 1:
            fail(f"prefix {prefix}: the package is installed in {found or 'no folder'}")
        site = os.path.dirname(found[0])[len(stage):]
        if site not in sys.path:
            fail(f"prefix {prefix}: installed in {site}, where python3 does not look ({sys.path})")
        if any(name.startswith("_recording") for name in os.listdir(found[0])):
            fail("the tests' recording module is installed")

        # Import the staged copy, as if installed: every board built loads its library.
        boards = ["sim"] + ["usb"] * any(name.startswith("_usb") for name in os.listdir(found[0]))
        script = ("import dacbench, sys; assert dacbench.__file__.startswith(sys.argv[1]); "
                  "[dacbench.open(board).kind for board in sys.argv[2:]]; "
                  "print(dacbench.open('sim').status(2)[0])")
        env = {k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}
        env["PYTHONPATH"] = stage + site
        env["PYTHONDONTWRITEBYTECODE"] = "1"
        run = subprocess.run([sys.executable, "-c", script, stage, *boards], env=env,
                             capture_output=True, text=True)
        if run.returncode != 0 or run.stdout != "2\n":
            fail(f"prefix {prefix}: the installed package does not work: {run.stderr}")
        print(f"check_install: {prefix}: {site}/dacbench imports and reaches its boards")
