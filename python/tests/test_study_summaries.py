"""The streamed summaries on hard values (zeros, negatives, subnormals,
values over hundreds of decades), merged from blocks in any order: the mean
against exact rational arithmetic, percentiles against numpy within the
stated bound."""
from fractions import Fraction

import numpy as np
import pytest

from velk.study.summaries import PERCENTILE_RELATIVE_ERROR, Histogram, block_parts

PERCENTILES = [0, 1, 5, 25, 50, 75, 95, 99, 100]


def _hard_values(rows, seed):
    rng = np.random.default_rng(seed)
    values = np.exp(rng.normal(0, 150, size=(rows, 6)))           # 1e-300 .. 1e+300
    values[:, 1] = rng.uniform(-1, 1, rows)                        # both signs
    values[::7, 2] = 0.0                                           # exact zeros
    values[:, 3] = rng.uniform(0, 1, rows) * 5e-324 * 2 ** 20      # subnormals
    values[:, 4] = 1.5                                             # one value
    values[:, 5] = rng.lognormal(0, 1, rows) * np.where(rng.random(rows) < 0.3, -1, 1)
    return values


def _merged(values, cuts):
    histogram = Histogram()
    pieces = np.split(values, cuts)
    for piece in reversed(pieces):                                 # any order
        histogram.add(*block_parts(piece))
    return histogram


@pytest.mark.parametrize("cuts", [[], [1, 2, 500], [333, 334, 1000]])
def test_mean_is_exact_and_merges_to_the_same_bits(cuts):
    values = _hard_values(1501, 4)
    means = _merged(values, cuts).means(values.shape[0], values.shape[1])
    exact = [float(sum(map(Fraction, values[:, t].tolist())) / values.shape[0])
             for t in range(values.shape[1])]
    np.testing.assert_array_equal(means, exact)


@pytest.mark.parametrize("cuts", [[], [10, 900]])
def test_percentiles_within_the_bound(cuts):
    values = _hard_values(1501, 5)
    histogram = _merged(values, cuts)
    got = histogram.percentiles(PERCENTILES, values.shape[0], values.shape[1],
                                values.min(axis=0), values.max(axis=0))
    expected = np.percentile(values, PERCENTILES, axis=0)
    tiny = 2.0 ** -1030
    assert np.all(np.abs(got - expected) <= PERCENTILE_RELATIVE_ERROR * np.abs(expected) + tiny)
    np.testing.assert_array_equal(got[0], values.min(axis=0))
    np.testing.assert_array_equal(got[-1], values.max(axis=0))
    np.testing.assert_array_equal(got[:, 4], 1.5)


def test_the_bound_is_not_loose():
    """Values spread within one octave: the estimate is off by more than a
    tenth of the bound somewhere, so the bound is what the bins give."""
    values = np.linspace(1.0, 2.0, 100001)[:, None]
    histogram = _merged(values, [])
    got = histogram.percentiles(list(range(1, 100)), values.shape[0], 1, values.min(axis=0),
                                values.max(axis=0))
    error = np.abs(got[:, 0] / np.percentile(values[:, 0], list(range(1, 100))) - 1)
    assert PERCENTILE_RELATIVE_ERROR / 10 < error.max() <= PERCENTILE_RELATIVE_ERROR
