"""velk.study without a cluster: the same bits whatever the block size, the
summaries against numpy and exact arithmetic on the full set of curves, and
the curves against velk.evaluate_batch on the samples."""
from fractions import Fraction

import numpy as np
import pandas as pd
import pytest
import scipy.stats

import velk
from velk.study import PERCENTILE_RELATIVE_ERROR
from test_study_cases import CHAIN, assert_identical, small_study


@pytest.mark.parametrize("sampler", ["lhs", "sobol", "random"])
@pytest.mark.parametrize("keep_curves", [False, True])
def test_block_size_and_threads_change_no_bit(sampler, keep_curves):
    study = small_study(sampler=sampler, keep_curves=keep_curves,
                        realisations=256 if sampler == "sobol" else 203)
    whole = velk.study(study, block_size=study.realisations)
    for block_size, threads in ((1, 1), (7, 2), (64, 0), (150, 3)):
        assert_identical(velk.study(study, block_size=block_size, threads=threads), whole)


def test_curves_are_the_engine_values_of_the_samples():
    study = small_study(keep_curves=True, realisations=40)
    result = velk.study(study, block_size=9)
    frame = pd.DataFrame({f"{int(label.split('.')[0]) + 1}.{label.split('.', 1)[1]}":
                          result["samples"].sel(parameter=label).values
                          for label in study.labels})
    values, errors = velk.evaluate_batch(frame, study.times, template=CHAIN)
    np.testing.assert_array_equal(result["value"].values, values.values)
    np.testing.assert_array_equal(result["error"].values, errors.values)


@pytest.fixture(scope="module")
def kept():
    """A small study with its curves kept, and the same study streamed."""
    study = small_study(keep_curves=True)
    streamed = small_study(keep_curves=False)
    return velk.study(study, block_size=50), velk.study(streamed, block_size=50)


def test_mean_is_the_correctly_rounded_mean(kept):
    curves, streamed = kept
    values = curves["value"].values
    exact = [float(sum(map(Fraction, values[:, t].tolist())) / values.shape[0])
             for t in range(values.shape[1])]
    np.testing.assert_array_equal(curves["mean"].values, exact)
    np.testing.assert_array_equal(streamed["mean"].values, exact)


def test_kept_percentiles_are_numpy_on_the_full_set(kept):
    curves, _ = kept
    expected = np.percentile(curves["value"].values, curves["percentile"].values, axis=0)
    np.testing.assert_array_equal(curves["percentiles"].values, expected)


def test_streamed_percentiles_within_their_stated_error(kept):
    curves, streamed = kept
    expected = np.percentile(curves["value"].values, curves["percentile"].values, axis=0)
    got = streamed["percentiles"].values
    assert np.all(np.abs(got - expected) <= PERCENTILE_RELATIVE_ERROR * np.abs(expected))
    np.testing.assert_array_equal(got[0], curves["value"].values.min(axis=0))
    np.testing.assert_array_equal(got[-1], curves["value"].values.max(axis=0))
    assert "relative error" in streamed["percentiles"].attrs["method"]


def test_peaks_and_rank_sensitivities(kept):
    curves, streamed = kept
    values, grid = curves["value"].values, curves["time"].values
    index = values.argmax(axis=1)
    assert np.all(curves["peak_value"].values >= values.max(axis=1))
    low, high = grid[np.maximum(index - 1, 0)], grid[np.minimum(index + 1, grid.size - 1)]
    assert np.all((low <= curves["peak_time"].values) & (curves["peak_time"].values <= high))
    for label in curves["parameter"].values:
        rho = scipy.stats.spearmanr(curves["peak_value"].values,
                                    curves["samples"].sel(parameter=label).values).correlation
        assert curves["sensitivity"].sel(parameter=label).item() == pytest.approx(rho, abs=1e-12)
    np.testing.assert_array_equal(streamed["sensitivity"].values,
                                  curves["sensitivity"].values)


def test_dataset_layout(kept):
    curves, streamed = kept
    assert curves["samples"].dims == ("realisation", "parameter")
    assert list(curves["parameter"].values) == ["0.rate", "1.velocity", "1.dispersivity",
                                                "2.velocity", "2.retardation"]
    assert curves["percentiles"].dims == ("percentile", "time")
    assert curves["value"].dims == curves["error"].dims == ("realisation", "time")
    assert "value" not in streamed and "error" not in streamed
    assert curves["percentile"].attrs["units"] == "percent"


def test_seed_decides_the_samples():
    first = velk.study(small_study(seed=1, realisations=20))
    again = velk.study(small_study(seed=1, realisations=20))
    other = velk.study(small_study(seed=2, realisations=20))
    assert_identical(first, again)
    assert not np.array_equal(first["samples"].values, other["samples"].values)


def test_study_path_and_progress(tmp_path, examples):
    calls = []
    result = velk.study(examples / "study.json", block_size=4096,
                        progress=lambda done, total: calls.append((done, total)))
    assert calls[-1] == (10000, 10000) and len(calls) == 3
    assert result.sizes == {"realisation": 10000, "parameter": 6, "time": 50, "percentile": 5}


def test_constant_parameter_is_kept_and_has_no_sensitivity():
    from velk.study import Constant, Uniform
    study = velk.Study(CHAIN, {"1.velocity": Uniform(low=0.5, high=2),
                               "1.length": Constant(value=12.5)},
                       realisations=30, times=[5, 10, 20, 40])
    result = velk.study(study)
    assert np.all(result["samples"].sel(parameter="1.length").values == 12.5)
    assert np.isnan(result["sensitivity"].sel(parameter="1.length").item())
    longer = velk.evaluate(CHAIN.with_parameters({"2.length": 12.5, "2.velocity":
                                                  result["samples"].values[0, 0]}),
                           [result["peak_time"].values[0]])
    np.testing.assert_array_equal(result["peak_value"].values[0], longer.values[0])
