"""The designs and distributions of velk.study: quantiles against
scipy.stats, the strata of a Latin hypercube and of a Sobol' design, the
rank correlations of the copula, and the range checks."""
import numpy as np
import pytest
import scipy.stats

import velk
from velk.study import (Constant, LogNormal, LogUniform, Normal, Triangular, TruncatedNormal,
                        Uniform)
from velk.study.blocks import sample_block
from velk.study.samplers import permutation, unit_points
from test_study_cases import CHAIN, small_study

U = np.linspace(0.0005, 0.9995, 1999)


@pytest.mark.parametrize("distribution, reference", [
    (Uniform(low=0.2, high=3), scipy.stats.uniform(loc=0.2, scale=2.8)),
    (LogUniform(low=0.01, high=100), scipy.stats.loguniform(0.01, 100)),
    (Normal(mean=5, sd=2), scipy.stats.norm(loc=5, scale=2)),
    (LogNormal(mu=-1, sigma=0.7), scipy.stats.lognorm(s=0.7, scale=np.exp(-1))),
    (TruncatedNormal(mean=2, sd=0.5, low=1), scipy.stats.truncnorm(-2, np.inf, loc=2, scale=0.5)),
    (TruncatedNormal(mean=0, sd=1, low=3, high=4), scipy.stats.truncnorm(3, 4)),
    (TruncatedNormal(mean=0, sd=1, high=-3), scipy.stats.truncnorm(-np.inf, -3)),
    (Triangular(low=1, mode=2, high=5), scipy.stats.triang(c=0.25, loc=1, scale=4)),
    (Triangular(low=1, mode=1, high=5), scipy.stats.triang(c=0.0, loc=1, scale=4)),
])
def test_quantiles_are_scipys(distribution, reference):
    np.testing.assert_allclose(distribution.ppf(U), reference.ppf(U), rtol=1e-9)
    low, high = distribution.reach()
    assert reference.support()[0] <= low < reference.ppf(1e-15) + 1e-12
    assert reference.ppf(1 - 1e-15) - 1e-12 < high <= reference.support()[1]


def test_constant():
    assert np.array_equal(Constant(value=3.5).ppf(U[:4]), [3.5] * 4)


@pytest.mark.parametrize("n", [1, 2, 97, 1000, 4099])
def test_permutation_is_one(n):
    keys = np.array([11, 22, 33, 44, 55, 66], dtype=np.uint64)
    image = permutation(np.arange(n), n, keys)
    assert sorted(image.tolist()) == list(range(n))


@pytest.mark.parametrize("n", [50, 1500])
def test_latin_hypercube_strata(n):
    points = unit_points("lhs", 5, n, 3, 0, n)
    strata = np.floor(points * n).astype(int)
    for column in strata.T:
        assert sorted(column.tolist()) == list(range(n))


def test_sobol_design_is_balanced():
    points = unit_points("sobol", 5, 64, 4, 0, 64)
    for column in points.T:
        assert sorted(np.floor(column * 64).astype(int).tolist()) == list(range(64))


@pytest.mark.parametrize("sampler", ["lhs", "sobol", "random"])
def test_points_depend_only_on_their_index(sampler):
    whole = unit_points(sampler, 3, 3000, 2, 0, 3000)
    piece = unit_points(sampler, 3, 3000, 2, 1021, 2049)
    np.testing.assert_array_equal(piece, whole[1021:2049])
    assert np.all((whole >= 0) & (whole < 1))


def test_samples_follow_their_distributions():
    study = small_study(realisations=4000, sampler="random")
    samples = sample_block(study.plan(), 0, 4000)
    for column, distribution in zip(samples.T, study.distributions):
        reference = {"0.rate": scipy.stats.lognorm(s=0.4, scale=np.exp(-2.3)),
                     "1.velocity": scipy.stats.loguniform(0.5, 2),
                     "1.dispersivity": scipy.stats.triang(c=0.4 / 1.9, loc=0.1, scale=1.9),
                     "2.velocity": scipy.stats.uniform(1, 3),
                     "2.retardation": scipy.stats.truncnorm(-2, np.inf, loc=2, scale=0.5)}
        label = study.labels[list(study.distributions).index(distribution)]
        assert scipy.stats.kstest(column, reference[label].cdf).pvalue > 1e-3, label


@pytest.mark.parametrize("sampler", ["lhs", "random"])
def test_copula_gives_the_rank_correlations(sampler):
    correlations = {("1.velocity", "2.velocity"): 0.6, ("0.rate", "1.velocity"): -0.4}
    study = small_study(realisations=5000, sampler=sampler, correlations=correlations)
    samples = sample_block(study.plan(), 0, 5000)
    column = {label: samples[:, i] for i, label in enumerate(study.labels)}
    for (first, second), rank in correlations.items():
        rho = scipy.stats.spearmanr(column[first], column[second]).correlation
        assert rho == pytest.approx(rank, abs=0.04)
    rho = scipy.stats.spearmanr(column["2.velocity"], column["2.retardation"]).correlation
    assert abs(rho) < 0.04
    assert scipy.stats.kstest(column["2.velocity"], scipy.stats.uniform(1, 3).cdf).pvalue > 1e-3


@pytest.mark.parametrize("parameters, message", [
    ({"1.velocity": Normal(mean=1, sd=0.5)}, "velocity must be positive"),
    ({"1.velocity": Uniform(low=0, high=1)}, "velocity must be positive"),
    ({"1.decay": Uniform(low=-0.1, high=1)}, "decay must not be negative"),
    ({"1.speed": Uniform(low=1, high=2)}, 'no parameter "speed"'),
    ({"4.divisor": Uniform(low=1, high=2)}, "the chain has records 0 to 3"),
    ({}, "at least one parameter"),
])
def test_bad_parameters(parameters, message):
    with pytest.raises(ValueError, match=message):
        velk.Study(CHAIN, parameters, realisations=10, times=[1, 2])


@pytest.mark.parametrize("make, message", [
    (lambda: Uniform(low=2, high=1), "low must be less than high"),
    (lambda: LogUniform(low=0, high=1), "low must be positive"),
    (lambda: Normal(mean=1, sd=0), "sd must be positive"),
    (lambda: Triangular(low=1, mode=3, high=2), "mode must lie between"),
    (lambda: TruncatedNormal(mean=0, sd=1), "needs low, high or both"),
    (lambda: TruncatedNormal(mean=0, sd=1, low=60), "too far in the tail"),
    (lambda: Uniform(low=float("nan"), high=1), "finite"),
])
def test_bad_distributions(make, message):
    with pytest.raises(ValueError, match=message):
        make()


def test_inconsistent_correlations():
    correlations = {("0.rate", "1.velocity"): 0.9, ("1.velocity", "2.velocity"): 0.9,
                    ("0.rate", "2.velocity"): -0.9}
    with pytest.raises(ValueError, match="not consistent"):
        small_study(correlations=correlations)
