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
    (("realisations",), 0, "realisations must be a whole number of at least 1"),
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


def test_not_json(tmp_path):
    study_file = tmp_path / "study.json"
    study_file.write_text('{"chain": [')
    with pytest.raises(ValueError, match=r"study.json:1:\d+: invalid JSON"):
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


def test_means_equal_in_every_format(tmp_path):
    study = velk.Study.from_json(GOOD)
    in_memory = velk.study(study)
    written = velk.study(study, output=tmp_path / "out.nc")
    with xr.open_dataset(tmp_path / "out.nc") as read:
        np.testing.assert_array_equal(read["mean"].values, in_memory["mean"].values)
        assert read.attrs["sampler"] == "lhs"
    assert_identical(written, in_memory)
