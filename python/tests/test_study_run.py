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
    frame = pd.DataFrame({label: result["samples"].sel(parameter=label).values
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
    np.testing.assert_array_equal(streamed["peak_value"].values, curves["peak_value"].values)


def _partial_rank_correlation(x, y, others):
    """Pearson's correlation of the ranks of x and y once each is regressed
    on the ranks of the others (least squares)."""
    rank = scipy.stats.rankdata
    design = np.column_stack([np.ones(x.size)] + [rank(o) for o in others])
    residuals = [r - design @ np.linalg.lstsq(design, r, rcond=None)[0]
                 for r in (rank(x), rank(y))]
    return np.corrcoef(*residuals)[0, 1]


def test_rank_sensitivities_to_the_peak_and_in_time(kept):
    """Spearman's and the partial rank correlations, with the peak and with
    the value at each time, against scipy and least-squares residuals; the
    streamed study keeps every curve it needs for them here, so it agrees to
    the bit."""
    curves, streamed = kept
    samples, values = curves["samples"].values, curves["value"].values
    labels = list(curves["parameter"].values)
    outputs = [("peak", curves["peak_value"].values, curves["sensitivity"].values,
                curves["partial_sensitivity"].values)]
    for t in range(values.shape[1]):
        outputs.append((t, values[:, t], curves["sensitivity_in_time"].values[:, t],
                        curves["partial_sensitivity_in_time"].values[:, t]))
    for name, output, spearman, partial in outputs:
        for j, label in enumerate(labels):
            rho = scipy.stats.spearmanr(output, samples[:, j]).correlation
            assert spearman[j] == pytest.approx(rho, abs=1e-12), (name, label)
            others = [samples[:, k] for k in range(len(labels)) if k != j]
            assert partial[j] == pytest.approx(
                _partial_rank_correlation(samples[:, j], output, others), abs=1e-10), \
                (name, label)
    strongest = np.nanargmax(np.abs(curves["partial_sensitivity_in_time"].values), axis=0)
    assert len(set(strongest[1:].tolist())) > 1       # different parameters drive early and late
    for name in ("sensitivity", "partial_sensitivity", "sensitivity_in_time",
                 "partial_sensitivity_in_time"):
        np.testing.assert_array_equal(streamed[name].values, curves[name].values)
    assert curves["sensitivity_in_time"].dims == ("parameter", "time")


def test_streamed_sensitivities_in_time_over_the_first_realisations(kept, monkeypatch):
    """A streamed study too large to keep its curves correlates in time over
    the realisations whose curves fit its budget (here 60), whatever the
    block size."""
    import velk.study.sensitivity as sensitivity
    curves, _ = kept
    monkeypatch.setattr(sensitivity, "SUBSET_BYTES", 8 * curves.sizes["time"] * 60)
    streamed = [velk.study(small_study(), block_size=size) for size in (50, 203)]
    assert_identical(*streamed)
    got = streamed[0]["sensitivity_in_time"]
    assert "first 60 realisations" in got.attrs["long_name"]
    head = curves["value"].values[:60]
    for j, label in enumerate(curves["parameter"].values):
        for t in range(head.shape[1]):
            rho = scipy.stats.spearmanr(head[:, t], curves["samples"].values[:60, j]).correlation
            assert got.values[j, t] == pytest.approx(rho, abs=1e-12)


def test_no_rank_correlation_without_variation():
    """A constant output (a curve before its arrival) or parameter has no
    correlation; parameters whose ranks move together exactly have no
    partial one, but keep Spearman's."""
    from velk.study.sensitivity import RankSensitivity
    x = np.array([0.3, 0.1, 0.7, 0.2, 0.9, 0.5])
    samples = np.column_stack([x, np.full(6, 2.0), x ** 2, x[::-1]])
    outputs = np.column_stack([np.zeros(6), x + 1, x[[1, 0, 2, 3, 5, 4]]])
    spearman, partial = RankSensitivity.of_samples(samples).correlate(outputs)
    assert np.isnan(spearman[:, 0]).all() and np.isnan(spearman[1]).all()
    np.testing.assert_array_equal(spearman[[0, 2], 1], [1.0, 1.0])
    assert np.isnan(partial).all()
    alone = RankSensitivity.of_samples(samples[:, 1:3]).correlate(outputs)
    np.testing.assert_array_equal(alone[1][1], alone[0][1])     # one parameter: no others


def test_ranks_and_their_products_are_exact(monkeypatch):
    """Doubled centred ranks equal scipy's average ranks (ties included);
    the sums of products of ranks as large as a study can have (|rank| up
    to 2**36), over more rows than a slab and more slabs than are summed
    before a fold, equal Python's integer sums."""
    import velk.study.sensitivity as sensitivity
    rng = np.random.default_rng(3)
    column = rng.integers(0, 50, 3001).astype(float)        # many ties
    column[::7] = rng.random(429)
    np.testing.assert_array_equal(sensitivity.centred_ranks(column),
                                  2 * scipy.stats.rankdata(column) - (column.size + 1))
    distinct = rng.random(2000)
    np.testing.assert_array_equal(sensitivity.centred_ranks(distinct),
                                  2 * scipy.stats.rankdata(distinct) - 2001)
    monkeypatch.setattr(sensitivity, "_FOLD", 3)
    largest = (1 << 36) - 1
    a = rng.integers(-largest, largest + 1, (5 * 1000 + 17, 3))
    a[:40] = largest
    a[40:80] = -largest
    b = rng.integers(-largest, largest + 1, (a.shape[0], 2))
    b[:80] = largest
    products = sensitivity.ExactProducts(3, 2)
    for start in range(0, a.shape[0], 1000):
        products.add(a[start:start + 1000], b[start:start + 1000])
    exact = [[sum(int(x) * int(y) for x, y in zip(a[:, i], b[:, j])) for j in range(2)]
             for i in range(3)]
    assert products.sums().tolist() == exact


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
    longer = velk.evaluate(CHAIN.with_parameters({"1.length": 12.5, "1.velocity":
                                                  result["samples"].values[0, 0]}),
                           [result["peak_time"].values[0]])
    np.testing.assert_array_equal(result["peak_value"].values[0], longer.values[0])


def test_plot_shows_the_sensitivities_in_time(kept):
    from velk.study import plot_study
    curves, _ = kept
    figure = plot_study(curves)
    over_time = figure.axes[2]
    assert [line.get_label() for line in over_time.lines[:5]] == list(curves["parameter"].values)
    for j, line in enumerate(over_time.lines[:5]):
        np.testing.assert_array_equal(line.get_ydata(), curves["sensitivity_in_time"].values[j])
    bars = [patch.get_width() for patch in figure.axes[3].patches]
    np.testing.assert_array_equal(bars, curves["sensitivity"].values)
