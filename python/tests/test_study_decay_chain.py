"""Studies of decay chains: member parameters labelled 0.members.M.decay
and R.retardation.M, every summary with a member dimension.  The curves are
each realisation's chain evaluated alone by velk.evaluate (the decay-chain
entry, not the study's rows), and the summaries are numpy's and scipy's
over them; a streamed study and its NetCDF and Zarr files hold the same;
a study file of a decay chain reads back as the study; bad labels and
distributions are refused with their reason."""
import json
import subprocess
import sys

import numpy as np
import pytest
import scipy.stats
import xarray as xr

import velk
from velk.study import LogUniform, Study, Uniform
from velk.study.summaries import PERCENTILE_RELATIVE_ERROR

from conftest import EXAMPLES

PARAMETERS = {"0.members.1.decay": LogUniform(low=5e-6, high=3e-5),
              "1.retardation.2": Uniform(low=2, high=8),
              "1.velocity": Uniform(low=0.5, high=2)}
TIMES = "log:500:100000:12"


def template():
    return velk.load(EXAMPLES / "decay-chain.json")


def study(**options):
    return Study(template(), PARAMETERS, realisations=40, times=TIMES, seed=3, **options)


@pytest.fixture(scope="module")
def kept():
    return velk.study(study(keep_curves=True), block_size=16)


def test_members_curves_and_summaries_are_each_realisations_own(kept):
    names = list(template().member_names)
    assert list(kept["member"].values) == names
    assert kept["value"].dims == ("realisation", "member", "time")
    assert kept["percentiles"].dims == ("percentile", "member", "time")
    assert kept["mean"].dims == ("member", "time")
    assert kept["peak_value"].dims == ("realisation", "member")
    assert kept["sensitivity"].dims == ("parameter", "member")
    assert kept["sensitivity_in_time"].dims == ("parameter", "member", "time")
    assert list(kept["parameter"].values) == list(PARAMETERS)
    samples = kept["samples"].values
    times = kept["time"].values
    alone = np.array([velk.evaluate(template().with_parameters(dict(zip(PARAMETERS, row))),
                                    times).values for row in samples])
    assert np.array_equal(kept["value"].values, alone)
    assert np.array_equal(kept["percentiles"].values,
                          np.percentile(alone, kept["percentile"].values, axis=0))
    assert kept["mean"].values == pytest.approx(alone.mean(axis=0), rel=1e-15, abs=0)
    peaks = kept["peak_value"].values
    assert np.all(peaks >= alone.max(axis=2))
    for j in range(len(PARAMETERS)):
        for m in range(len(names)):
            expected = scipy.stats.spearmanr(samples[:, j], peaks[:, m]).statistic
            assert kept["sensitivity"].values[j, m] == pytest.approx(expected, abs=1e-12)
            at = 5
            expected = scipy.stats.spearmanr(samples[:, j], alone[:, m, at]).statistic
            assert kept["sensitivity_in_time"].values[j, m, at] == pytest.approx(expected,
                                                                                abs=1e-12)
    # The daughter's peak rises with its retardation's spread, its parent's
    # not at all: the sensitivities are the members' own.
    assert abs(kept["sensitivity"].sel(parameter="1.retardation.2", member="U-234")) < 0.3
    assert kept["sensitivity"].sel(parameter="1.retardation.2", member="Ra-226") < -0.3


@pytest.mark.parametrize("output", [None, "study.zarr", "study.nc"])
def test_streamed_and_written_studies_hold_the_same_members(kept, tmp_path, output):
    path = None if output is None else tmp_path / output
    streamed = velk.study(study(), block_size=16, output=path)
    for name in ("samples", "peak_value", "peak_time", "mean", "sensitivity"):
        assert np.array_equal(streamed[name].values, kept[name].values), name
    assert np.allclose(streamed["percentiles"].values, kept["percentiles"].values,
                       rtol=PERCENTILE_RELATIVE_ERROR, atol=0)
    assert list(streamed["member"].values) == list(kept["member"].values)
    if path is not None:
        written = velk.study(study(keep_curves=True), block_size=16,
                             output=tmp_path / f"kept-{output}")
        assert np.array_equal(written["value"].values, kept["value"].values)
        assert written["value"].dims == ("realisation", "member", "time")


def test_a_decay_chain_study_file_runs_as_its_study(tmp_path):
    document = study().to_json()
    assert document["chain"][0]["members"][1]["decay"]["distribution"] == "log-uniform"
    assert document["chain"][1]["retardation"][2]["distribution"] == "uniform"
    path = tmp_path / "decay.json"
    path.write_text(json.dumps(document))
    assert Study.load(path).to_json() == document
    done = subprocess.run([sys.executable, "-m", "velk.study", str(path), "-o",
                           str(tmp_path / "decay.nc"), "--plot", str(tmp_path / "decay.png")],
                          capture_output=True, text=True, env={"MPLBACKEND": "Agg",
                                                               "PATH": "/usr/bin:/bin"})
    assert done.returncode == 0, done.stderr
    with xr.open_dataset(tmp_path / "decay.nc") as written:
        assert written["percentiles"].dims == ("percentile", "member", "time")
    assert (tmp_path / "decay.png").read_bytes()[:4] == b"\x89PNG"


@pytest.mark.parametrize("parameters, words", [
    ({"0.members.3.decay": Uniform(low=1e-6, high=1e-5)}, "no such parameter"),
    ({"1.retardation": Uniform(low=1, high=2)}, "no such parameter"),
    ({"0.members.2.branching": Uniform(low=0.1, high=0.5)}, "no such parameter"),
    ({"0.members.0.branching": Uniform(low=0.5, high=1.5)}, "at most 1"),
    ({"0.members.1.decay": Uniform(low=-1e-6, high=1e-5)}, "must not be negative"),
    ({"1.retardation.0": Uniform(low=0, high=2)}, "must be positive"),
], ids=["a member the chain lacks", "a retardation without its member",
        "the last member's branching", "a branching above 1", "a negative decay",
        "a retardation of 0"])
def test_bad_labels_and_distributions_are_refused(parameters, words):
    with pytest.raises(ValueError, match=words):
        Study(template(), parameters, realisations=4, times=TIMES)
