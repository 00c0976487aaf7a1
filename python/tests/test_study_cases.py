"""Small studies shared by the study tests (this module holds no tests)."""
import velk
from velk.study import LogNormal, LogUniform, Study, Triangular, TruncatedNormal, Uniform

CHAIN = velk.Chain([
    velk.FirstOrderSource(rate=0.1, decay=0.01, inventory=2, amplitude=3),
    velk.Dispersive(velocity=1, dispersivity=0.5, decay=0.01, length=10),
    velk.Dispersive(velocity=2, dispersivity=1, retardation=2, length=20),
    velk.Divisor(divisor=2)])

PARAMETERS = {
    "0.rate": LogNormal(mu=-2.3, sigma=0.4),
    "1.velocity": LogUniform(low=0.5, high=2),
    "1.dispersivity": Triangular(low=0.1, mode=0.5, high=2),
    "2.velocity": Uniform(low=1, high=4),
    "2.retardation": TruncatedNormal(mean=2, sd=0.5, low=1),
}


def small_study(*, sampler="lhs", realisations=203, keep_curves=False, seed=11,
                percentiles=(0, 5, 50, 95, 100), correlations=None, times="log:1:1000:12"):
    return Study(CHAIN, PARAMETERS, realisations=realisations, times=times, sampler=sampler,
                 seed=seed, percentiles=percentiles, keep_curves=keep_curves,
                 correlations=correlations)


def assert_identical(first, second):
    """Same variables, coordinates and attributes, bit for bit."""
    assert first.identical(second), f"datasets differ:\n{first}\n{second}"
