"""Each decay-chain member's peak in a study, located between the grid's
times, against the exact maximum of its release computed here with mpmath.

The chains are decay-chain sources without legs: member n is released at
r_n(t) = a k_n M_n(t), where from the start t0 on M(t) = expm(-(Lam + K)
(t - t0)) expm(-Lam t0) M(0), Lam the lower bidiagonal decay matrix
(lambda_n on the diagonal, -f_n lambda_n below it) and K = diag(k_n); so
r_n'(t) = -a k_n ((Lam + K) M(t))_n exactly.  The parent falls from the
start on (its peak is the grid's first time), the daughters grow in and
decay (an interior peak, or the grid's end nearest it)."""
import mpmath
import numpy as np

import velk
from velk.study import LogUniform, Study, Uniform

PEAK_RELATIVE = 1e-10          # a member's peak value and time, as a single substance's
WORKING_DIGITS = 40
START = 5.0
INVENTORY = (1.0, 0.3, 0.0)


def chain_of(decays, rates, branching):
    members = [velk.Member(name=name, decay=d, inventory=m, rate=k, branching=f)
               for name, d, m, k, f in zip("ABC", decays, INVENTORY, rates, branching)]
    return velk.DecayChain([velk.DecayChainSource(members=members, start=START, amplitude=2.0)])


def exact_peaks(decays, rates, branching, grid):
    """(peak value, peak time) of each member's release on the grid's span."""
    lam = mpmath.zeros(3, 3)
    for n in range(3):
        lam[n, n] = mpmath.mpf(decays[n])
        if n:
            lam[n, n - 1] = -mpmath.mpf(branching[n - 1]) * mpmath.mpf(decays[n - 1])
    k = mpmath.diag([mpmath.mpf(r) for r in rates])
    at_start = mpmath.expm(-lam * START) * mpmath.matrix([mpmath.mpf(m) for m in INVENTORY])
    removal = lam + k

    def inventory(t):
        return mpmath.expm(-removal * (mpmath.mpf(t) - START)) * at_start

    def member(n):
        return (lambda t: 2 * k[n, n] * inventory(t)[n, 0],
                lambda t: -2 * k[n, n] * (removal * inventory(t))[n, 0])

    peaks = []
    for n in range(3):
        release, slope = member(n)

        values = [release(t) for t in grid]
        i = int(np.argmax([float(v) for v in values]))
        bracket = None
        if i > 0 and slope(grid[i - 1]) > 0 > slope(grid[i]):
            bracket = (grid[i - 1], grid[i])
        elif i + 1 < len(grid) and slope(grid[i]) > 0 > slope(grid[i + 1]):
            bracket = (grid[i], grid[i + 1])
        if bracket is None:
            peaks.append((values[i], mpmath.mpf(grid[i])))
            continue
        time = mpmath.findroot(slope, tuple(mpmath.mpf(b) for b in bracket), solver="anderson")
        peaks.append((release(time), time))
    return peaks


PARAMETERS = {f"0.members.{m}.{name}": Uniform(low=low, high=high)
              for m in range(3) for name, low, high in (("decay", 1e-3, 0.05),
                                                          ("rate", 1e-3, 0.1))}
PARAMETERS["0.members.0.branching"] = Uniform(low=0.3, high=1)


def test_member_peaks_are_the_exact_maxima():
    template = chain_of((0.01, 0.01, 0.01), (0.01, 0.01, 0.01), (1, 1, 1))
    study = Study(template, PARAMETERS, realisations=25, times="log:6:3000:14", seed=22,
                  keep_curves=True)
    result = velk.study(study, block_size=8)
    grid = result["time"].values
    labels = list(result["parameter"].values)
    got_value, got_time = result["peak_value"].values, result["peak_time"].values
    assert result["peak_value"].dims == ("realisation", "member")
    value_error, time_error = [], []
    interior = np.zeros(got_value.shape, dtype=bool)
    with mpmath.workdps(WORKING_DIGITS):
        for r, row in enumerate(result["samples"].values):
            sample = dict(zip(labels, row))
            decays = [sample[f"0.members.{m}.decay"] for m in range(3)]
            rates = [sample[f"0.members.{m}.rate"] for m in range(3)]
            branching = (sample["0.members.0.branching"], 1.0, 1.0)
            for m, (value, time) in enumerate(exact_peaks(decays, rates, branching, grid)):
                value_error.append(float(abs(got_value[r, m] / value - 1)))
                time_error.append(float(abs(got_time[r, m] / time - 1)))
                interior[r, m] = grid[0] < time < grid[-1]
    assert max(value_error) <= PEAK_RELATIVE, max(value_error)
    assert max(time_error) <= PEAK_RELATIVE, max(time_error)
    assert 25 < interior.sum() < 75                # both kinds of peak are here
    grid_peak = result["value"].values.max(axis=2)
    assert np.all(got_value >= grid_peak)
    assert np.median(got_value[interior] / grid_peak[interior] - 1) > 1e-6   # the grid is far off


def test_one_members_peak_is_its_first_order_chains():
    """Through legs, steep fronts too (Peclet up to 1000): a decay chain of
    one member is its first-order chain bit for bit, and the member's peak,
    found on extrapolated differences, is the one the single-substance
    search finds on the engine's exact time derivative (checked against
    mpmath in test_study_peaks.py)."""
    k, decay = 0.05, 0.002
    member = velk.DecayChain([
        velk.DecayChainSource(members=[velk.Member(name="A", decay=decay, inventory=3, rate=k)],
                              start=2, amplitude=1.5),
        velk.DecayChainDispersive(velocity=1, dispersivity=1, length=10, retardation=[2])])
    single = velk.Chain([
        velk.FirstOrderSource(rate=k + decay, decay=decay, inventory=3, start=2, amplitude=1.5 * k),
        velk.Dispersive(velocity=1, dispersivity=1, retardation=2, decay=decay, length=10)])
    leg = {"velocity": LogUniform(low=0.05, high=5), "dispersivity": LogUniform(low=0.01, high=3)}
    options = dict(realisations=60, times="log:3:3000:25", seed=9, keep_curves=True)
    members = velk.study(Study(member, {**{f"1.{key}": d for key, d in leg.items()},
                                        "1.retardation.0": Uniform(low=1, high=4)}, **options))
    alone = velk.study(Study(single, {**{f"1.{key}": d for key, d in leg.items()},
                                      "1.retardation": Uniform(low=1, high=4)}, **options))
    assert np.array_equal(members["samples"].values, alone["samples"].values)
    assert np.array_equal(members["value"].values[:, 0], alone["value"].values)
    got_value, got_time = members["peak_value"].values[:, 0], members["peak_time"].values[:, 0]
    assert np.max(np.abs(got_value / alone["peak_value"].values - 1)) <= PEAK_RELATIVE
    assert np.max(np.abs(got_time / alone["peak_time"].values - 1)) <= PEAK_RELATIVE
