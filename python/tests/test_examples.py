"""The README's Python example and examples/python_percentile_bands.py run as
written, from a folder that has the project's examples/ as the root does."""
import re
import subprocess
import sys

import pytest

from conftest import EXAMPLES, REPOSITORY


def readme_python_example():
    text = (REPOSITORY / "README.md").read_text(encoding="utf-8")
    section = text.split("\n## Python\n", 1)[1].split("\n## ", 1)[0]
    blocks = re.findall(r"```python\n(.*?)```", section, flags=re.S)
    assert len(blocks) == 1, "the Python section holds one example"
    return blocks[0]


@pytest.fixture
def project_like(tmp_path):
    (tmp_path / "examples").symlink_to(EXAMPLES)
    return tmp_path


def run(arguments, cwd):
    done = subprocess.run([sys.executable, *arguments], cwd=cwd, capture_output=True, text=True,
                          env={"MPLBACKEND": "Agg", "PATH": "/usr/bin:/bin"})
    assert done.returncode == 0, done.stderr
    return done.stdout


def test_readme_example(project_like):
    out = run(["-c", readme_python_example()], project_like)
    # The drop-in values the README quotes, contour and closed form.
    assert "1.261025656746057\n1.2610256768476167\n" in out
    assert "<xarray.DataArray 'value' (realisation: 4, time: 5)>" in out
    assert (project_like / "breakthrough-python.png").read_bytes()[:4] == b"\x89PNG"


def test_percentile_band_example(project_like):
    out = run([str(EXAMPLES / "python_percentile_bands.py"), str(project_like / "bands.png")],
              project_like)
    assert "2000 realisations x 80 times" in out
    assert (project_like / "bands.png").read_bytes()[:4] == b"\x89PNG"
