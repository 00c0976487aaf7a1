"""Study files and python -m velk.study: bad files refused with a clear
message and nothing written; the example runs; the output files (NetCDF-4
and Zarr) hold what an in-memory run gives."""
import copy
import json
import re

import numpy as np
import pytest
import xarray as xr

import velk
from velk.study.__main__ import main
from test_study_cases import assert_identical

GOOD = {
    "name": "small",
    "chain": [
        {"kind": "first-order-source", "rate": 0.1, "decay": 0, "inventory": 2, "start": 0,
         "amplitude": 3},
        {"kind": "dispersive", "velocity": {"distribution": "uniform", "low": 0.5, "high": 2},
         "dispersivity": 0.5, "retardation": 1, "decay": 0.01, "length": 10}],
    "realisations": 64, "times": "log:1:1000:8", "sampler": "lhs", "seed": 7,
    "percentiles": [5, 50, 95], "keep_curves": False,
}


def _changed(path, value):
    document = copy.deepcopy(GOOD)
    *parents, last = path
    holder = document
    for key in parents:
        holder = holder[key]
    if value is KeyError:
        del holder[last]
    else:
        holder[last] = value
    return document


VELOCITY = ("chain", 1, "velocity")
BAD = [
    (VELOCITY, {"distribution": "unifrom", "low": 0.5, "high": 2},
     'parameter 1.velocity: unknown distribution "unifrom"; did you mean \'uniform\''),
    (VELOCITY, {"distribution": "uniform", "low": 2, "high": 0.5},
     "parameter 1.velocity: uniform: low must be less than high"),
    (VELOCITY, {"distribution": "uniform", "low": -1, "high": 2},
     "velocity must be positive"),
    (VELOCITY, {"distribution": "log-uniform", "low": 0, "high": 2},
     "log-uniform: low must be positive"),
    (VELOCITY, {"distribution": "normal", "mean": 1, "sd": 0.5},
     "gives values down to -3.1"),
    (VELOCITY, {"distribution": "triangular", "low": 1, "mode": 3, "high": 2},
     "mode must lie between low and high"),
    (VELOCITY, {"distribution": "uniform", "low": 0.5},
     'a uniform distribution needs "high"'),
    (VELOCITY, {"distribution": "uniform", "low": 0.5, "high": 2, "mode": 1},
     'unknown key "mode"'),
    (("percentiles",), [5, 50, 150], "percentiles must lie between 0 and 100, got 150"),
    (("percentiles",), [-5, 50], "percentiles must lie between 0 and 100, got -5"),
    (("sampler",), "halton", "unknown sampler 'halton'"),
    (("realisations",), 0, "realisations must be a whole number from 1 to"),
    (("realisations",), 1e9, "realisations must be a whole number from 1 to"),
    (("realisations",), 6 * 10 ** 10, "a study of 60000000000 realisations needs about"),
    (("realisations",), 2 ** 40, "realisations must be a whole number from 1 to 68719476735"),
    (("seed",), 2 ** 200, "seed must be a whole number from 0 to 9223372036854775807, got "
     "1606938044258990275541962092341162602522... (61 characters)"),
    (("times",), "log:1:0.5:10", "STOP must be greater than START"),
    (("realisations",), KeyError, 'a study needs "realisations"'),
    (("keep_curve",), True, 'unknown key "keep_curve"; did you mean \'keep_curves\''),
    (("correlations",), [{"between": ["1.velocity", "0.rate"], "rank": 0.5}],
     "0.rate is not a parameter given as a distribution"),
    (("chain", 1, "speed"), 1, 'unknown parameter "speed"'),
]


@pytest.mark.parametrize("path, value, message", BAD)
def test_bad_study_file_refused_and_nothing_written(tmp_path, capsys, path, value, message):
    study_file = tmp_path / "study.json"
    study_file.write_text(json.dumps(_changed(path, value)))
    code = main([str(study_file), "-o", str(tmp_path / "out.nc"),
                 "--plot", str(tmp_path / "band.png")])
    error = capsys.readouterr().err
    assert code == 2
    assert message in error and str(study_file) in error
    assert sorted(p.name for p in tmp_path.iterdir()) == ["study.json"]
    with pytest.raises(ValueError, match=re.escape(message)):
        velk.study(study_file, output=tmp_path / "out.zarr")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["study.json"]


@pytest.mark.parametrize("text, message", [
    ('{"chain": [', r"study.json:1:\d+: invalid JSON"),
    ('{"chain": ' + "[" * 100000 + "]" * 100000 + "}", r"study.json: nested too deeply"),
])
def test_not_a_study_document(tmp_path, text, message):
    study_file = tmp_path / "study.json"
    study_file.write_text(text)
    with pytest.raises(ValueError, match=message):
        velk.study(study_file)


def test_round_trip_through_json():
    study = velk.Study.from_json(GOOD)
    again = velk.Study.from_json(json.loads(json.dumps(study.to_json())))
    assert_identical(velk.study(study), velk.study(again))


def test_example_runs_with_plot(tmp_path, examples, capsys):
    output, band = tmp_path / "example.nc", tmp_path / "band.png"
    assert main([str(examples / "study.json"), "-o", str(output), "--plot", str(band)]) == 0
    assert "wrote" in capsys.readouterr().out
    assert band.stat().st_size > 10000
    with xr.open_dataset(output) as written:
        assert written.sizes["realisation"] == 10000
        assert set(written.data_vars) >= {"samples", "mean", "percentiles", "peak_value",
                                          "peak_time", "sensitivity"}
        assert list(written["parameter"].values) == [
            "0.rate", "1.velocity", "1.dispersivity", "2.velocity", "2.dispersivity",
            "2.retardation"]
    assert sorted(p.name for p in tmp_path.iterdir()) == ["band.png", "example.nc"]


@pytest.mark.parametrize("name", ["curves.nc", "curves.zarr"])
def test_curves_written_in_blocks(tmp_path, name):
    study = velk.Study.from_json({**GOOD, "keep_curves": True, "realisations": 100})
    in_memory = velk.study(study, block_size=100)
    written = velk.study(study, block_size=30, output=tmp_path / name)
    try:
        assert_identical(written.load(), in_memory)
    finally:
        written.close()
    assert [p.name for p in tmp_path.iterdir()] == [name]


def test_failed_study_leaves_nothing(tmp_path, monkeypatch):
    import velk.study.runner as runner
    calls = []

    def failing(plan, start, stop, **options):
        calls.append(start)
        if len(calls) == 3:
            raise RuntimeError("worker lost")
        return original(plan, start, stop, **options)

    original = runner.run_block
    monkeypatch.setattr(runner, "run_block", failing)
    study = velk.Study.from_json({**GOOD, "keep_curves": True})
    with pytest.raises(RuntimeError, match="worker lost"):
        velk.study(study, block_size=10, output=tmp_path / "out.nc")
    assert list(tmp_path.iterdir()) == []


def test_bad_output_name_refused_first(tmp_path):
    with pytest.raises(ValueError, match="must end in .nc"):
        velk.study(velk.Study.from_json(GOOD), output=tmp_path / "out.csv")
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("name", ["out.nc", "out.zarr"])
def test_streamed_study_written_in_every_format(tmp_path, name):
    """The file, written block by block, holds what an in-memory run gives."""
    study = velk.Study.from_json(GOOD)
    in_memory = velk.study(study)
    with velk.study(study, output=tmp_path / name, block_size=10) as written:
        assert_identical(written.load(), in_memory)
    opened = xr.open_dataset if name.endswith(".nc") else xr.open_zarr
    with opened(tmp_path / name) as read:
        np.testing.assert_array_equal(read["mean"].values, in_memory["mean"].values)
        assert read.attrs["sampler"] == "lhs"


def _run_command(arguments):
    import subprocess
    import sys
    return subprocess.Popen([sys.executable, "-m", "velk.study", *map(str, arguments)],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


FULL_DISK_BYTES = 1 << 20   # a tmpfs too small for any of these outputs


@pytest.mark.parametrize("name", ["out.nc", "out.zarr"])
@pytest.mark.parametrize("keep_curves, realisations", [(True, 20000), (False, 60000)])
def test_full_disk_fails_cleanly_and_leaves_nothing(tmp_path, name, keep_curves, realisations):
    """In a mount namespace of its own (gone when it exits), the command
    writes to a tmpfs that fills up; it then lists what is left there."""
    import subprocess
    import sys
    if subprocess.run(["unshare", "--mount", "true"], capture_output=True).returncode != 0:
        pytest.skip("a full disk is simulated with a private tmpfs, which needs root")
    study_file = tmp_path / "study.json"
    study_file.write_text(json.dumps({**GOOD, "keep_curves": keep_curves,
                                      "realisations": realisations}))
    disk = tmp_path / "disk"
    disk.mkdir()
    script = (f'mount -t tmpfs -o size={FULL_DISK_BYTES} tmpfs "$1" || exit 99; '
              f'"$2" -m velk.study "$3" -o "$1/{name}"; code=$?; echo left: $(ls -A "$1"); '
              'exit $code')
    done = subprocess.run(["unshare", "--mount", "sh", "-c", script, "sh", str(disk),
                           sys.executable, str(study_file)],
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 1, done.stderr
    assert f"cannot write {disk / name}" in done.stderr and "Traceback" not in done.stderr
    assert done.stdout.strip().endswith("left:"), done.stdout


@pytest.mark.parametrize("name", ["out.nc", "out.zarr"])
def test_sigterm_leaves_nothing(tmp_path, name):
    import signal
    import time
    study_file = tmp_path / "study.json"
    study_file.write_text(json.dumps({**GOOD, "keep_curves": True, "realisations": 10 ** 6,
                                      "times": "log:1:1000:50"}))
    child = _run_command([study_file, "-o", tmp_path / name, "--block-size", "256"])
    partial = tmp_path / f"{name}.partial"
    deadline = time.monotonic() + 120
    while not partial.exists() and child.poll() is None and time.monotonic() < deadline:
        time.sleep(0.05)
    assert partial.exists(), "the study never began writing"
    child.send_signal(signal.SIGTERM)
    _, error = child.communicate(timeout=120)
    assert child.returncode == 128 + signal.SIGTERM, error
    assert "stopped by SIGTERM" in error and "Traceback" not in error
    assert sorted(p.name for p in tmp_path.iterdir()) == ["study.json"]


class _Stop(Exception):
    pass


def _stop_at_first_block(done, total):
    raise _Stop


@pytest.mark.parametrize("keep_curves", [True, False])
def test_resume_runs_only_the_unfinished_blocks_to_the_same_bits(tmp_path, keep_curves):
    """A resumable study stopped after its first block keeps its partial
    store; run again, it reports the blocks it holds at once and runs only
    the others; the file equals one written in a single run.  Another study
    does not take up that store."""
    from test_study_cases import small_study
    study = small_study(keep_curves=keep_curves, realisations=600)
    velk.study(study, output=tmp_path / "straight.zarr", block_size=50)
    output = tmp_path / "resumed.zarr"
    with pytest.raises(_Stop):
        velk.study(study, output=output, block_size=50, threads=1, resume=True,
                   progress=_stop_at_first_block)
    assert not output.exists() and (tmp_path / "resumed.zarr.partial").is_dir()
    calls = []
    velk.study(study, output=output, resume=True, progress=lambda done, n: calls.append(done))
    held = calls[0]
    assert 50 <= held < 600 and held % 50 == 0
    assert len(calls) == 1 + (600 - held) // 50 and calls[-1] == 600
    with xr.open_zarr(output) as resumed, xr.open_zarr(tmp_path / "straight.zarr") as straight:
        assert_identical(resumed.load(), straight.load())
    assert sorted(p.name for p in tmp_path.iterdir()) == ["resumed.zarr", "straight.zarr"]

    with pytest.raises(_Stop):
        velk.study(study, output=output, block_size=50, resume=True,
                   progress=_stop_at_first_block)
    other = small_study(keep_curves=keep_curves, realisations=600, seed=12)
    calls.clear()
    velk.study(other, output=output, block_size=50, resume=True,
               progress=lambda done, n: calls.append(done))
    assert calls[0] == 50 and len(calls) == 12


def test_resume_needs_a_zarr_output(tmp_path):
    from test_study_cases import small_study
    with pytest.raises(ValueError, match="resume needs a .zarr output"):
        velk.study(small_study(), output=tmp_path / "out.nc", resume=True)


def test_resume_refuses_a_store_of_another_build(tmp_path, monkeypatch):
    """A partial store begun by another build (engine, study code, numpy or
    scipy) is not taken up: its blocks would mix bits with this build's.
    It is left as it was; a block run by another build (a worker with
    another velk) fails the study."""
    import zarr
    import velk.study.blocks as blocks
    from test_study_cases import small_study
    from velk.study.runner import StudyError
    study = small_study(realisations=200)
    output = tmp_path / "resumed.zarr"
    with pytest.raises(_Stop):
        velk.study(study, output=output, block_size=50, threads=1, resume=True,
                   progress=_stop_at_first_block)
    partial = tmp_path / "resumed.zarr.partial"
    zarr.open_group(str(partial), mode="a").attrs["velk_build"] = "0123456789abcdef"
    before = sorted(p.name for p in (partial / ".blocks").iterdir())
    with pytest.raises(ValueError, match=r"begun by another build of velk .*build "
                                         r"0123456789abcdef; this one is [0-9a-f]{16}"):
        velk.study(study, output=output, resume=True)
    assert sorted(p.name for p in (partial / ".blocks").iterdir()) == before
    monkeypatch.setattr(blocks, "build_identity", lambda: "fedcba9876543210")
    with pytest.raises(StudyError, match="realisations 0 to 49 were run by another build of "
                                         "velk .*build fedcba9876543210"):
        velk.study(study, block_size=50, threads=1)
