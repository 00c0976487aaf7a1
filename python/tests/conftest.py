"""Shared fixtures: the example chain files, the command-line tool of the
reference build (when there is one), and a non-interactive plot backend."""
import os
import subprocess
from pathlib import Path

import matplotlib
import pytest

matplotlib.use("Agg")

REPOSITORY = Path(__file__).resolve().parents[2]
EXAMPLES = REPOSITORY / "examples"


@pytest.fixture(scope="session")
def examples():
    return EXAMPLES


@pytest.fixture(scope="session")
def tool():
    """Runs the velk tool of VELK_REFERENCE_BUILD: tool(*arguments) -> stdout."""
    build = os.environ.get("VELK_REFERENCE_BUILD")
    path = Path(build) / "tools" / "velk" / "velk" if build else None
    if path is None or not path.exists():
        pytest.skip("the velk tool needs VELK_REFERENCE_BUILD, a CMake build folder with the "
                    "tool (scripts/jobs/python.sh makes one)")

    def run(*arguments):
        done = subprocess.run([str(path), *map(str, arguments)], capture_output=True, text=True)
        if done.returncode != 0:
            raise AssertionError(f"velk {' '.join(map(str, arguments))} exited with "
                                 f"{done.returncode}: {done.stderr}")
        return done.stdout

    run.path = path
    return run
