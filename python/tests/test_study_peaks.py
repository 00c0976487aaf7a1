"""Each realisation's peak, located between the grid's times, against the
exact maximum of a closed form computed here with mpmath.

The chain is one dispersive leg with no source: its output is the impulse
response g(t) = L sqrt(R) / (2 sqrt(pi K t^3)) exp(-(R L - v t)^2 / (4 K R t)
- mu t), K = alpha v (the inverse Laplace transform of its transfer
function).  d ln g / dt = 0 is the quadratic A t^2 + 3 t / 2 - B = 0 with
A = v^2 / (4 K R) + mu and B = R L^2 / (4 K); its positive root is the
peak, or the grid's end nearest it when it lies outside the grid."""
import mpmath
import numpy as np
import pytest

import velk
from velk.study import LogUniform, Study, Uniform

PEAK_RELATIVE = 1e-10          # what a study's peak_value and peak_time promise
WORKING_DIGITS = 40
LENGTH = 10.0

LEG = velk.Chain([velk.Dispersive(velocity=1, dispersivity=0.5, retardation=1.5, decay=0.001,
                                  length=LENGTH)])
PARAMETERS = {
    "0.velocity": LogUniform(low=0.01, high=20),        # peaks from before 1 to after 1000
    "0.dispersivity": Uniform(low=0.05, high=5),
    "0.retardation": Uniform(low=1, high=3),
    "0.decay": Uniform(low=0, high=0.01),
}


def _exact_peak(v, alpha, r, mu, first, last):
    """(peak value, peak time) of g on [first, last], in mpmath."""
    v, alpha, r, mu, length = (mpmath.mpf(x) for x in (v, alpha, r, mu, LENGTH))
    k = alpha * v

    def g(t):
        return length * mpmath.sqrt(r) / (2 * mpmath.sqrt(mpmath.pi * k * t ** 3)) * \
            mpmath.exp(-(r * length - v * t) ** 2 / (4 * k * r * t) - mu * t)

    a, b = v ** 2 / (4 * k * r) + mu, r * length ** 2 / (4 * k)
    peak = (-mpmath.mpf(3) / 2 + mpmath.sqrt(mpmath.mpf(9) / 4 + 4 * a * b)) / (2 * a)
    peak = min(max(peak, mpmath.mpf(first)), mpmath.mpf(last))
    return g(peak), peak


@pytest.mark.parametrize("times", ["log:1:1000:12", "lin:0.5:400:7", "log:0.5:2000:100"])
def test_peaks_are_the_exact_maxima(times):
    study = Study(LEG, PARAMETERS, realisations=120, times=times, seed=5, keep_curves=True)
    result = velk.study(study, block_size=32)
    samples = result["samples"].values
    grid = result["time"].values
    got_value, got_time = result["peak_value"].values, result["peak_time"].values
    value_error, time_error, interior = [], [], 0
    with mpmath.workdps(WORKING_DIGITS):
        for row in range(samples.shape[0]):
            value, time = _exact_peak(*samples[row], grid[0], grid[-1])
            value_error.append(float(abs(got_value[row] / value - 1)))
            time_error.append(float(abs(got_time[row] / time - 1)))
            interior += grid[0] < time < grid[-1]
    assert max(value_error) <= PEAK_RELATIVE and max(time_error) <= PEAK_RELATIVE
    assert 20 < interior < samples.shape[0]           # both kinds of peak are here
    grid_peak = result["value"].values.max(axis=1)
    assert np.all(got_value >= grid_peak)
    assert np.median(got_value / grid_peak - 1) > 1e-6   # the grid alone is far off
