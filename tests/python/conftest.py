# The library's Python suite: run from CTest with Debian's /usr/bin/python3, the built
# module on PYTHONPATH, TOLVAN_EXE naming the built command line and TOLVAN_GALLERY the
# folder of gallery images.
import os
import pathlib
import shutil
import subprocess

import pytest

GALLERY = pathlib.Path(os.environ.get("TOLVAN_GALLERY", pathlib.Path(__file__).parent.parent / "data" / "layouts"))
EXE = os.environ.get("TOLVAN_EXE", "tolvan")


def gallery_images():
    return sorted(GALLERY.glob("*.bin"))


def run_tool(folder, *args, stdin=b""):
    """Runs the command line in `folder`; returns (status, stdout text)."""
    done = subprocess.run([EXE, *map(str, args)], cwd=folder, input=stdin, capture_output=True)
    return done.returncode, done.stdout.decode("latin-1")


@pytest.fixture
def workdir(tmp_path):
    return tmp_path


def copy_image(name, folder):
    target = pathlib.Path(folder) / name
    shutil.copyfile(GALLERY / name, target)
    os.chmod(target, 0o644)
    return target
