"""The cost of fitting and of derivatives: times of one run, not a test.

    build-python/venv/bin/python -P python/bench/fit_bench.py

* a three-parameter leg fit (velocity, dispersivity, decay) to the 100
  points of examples/measured_breakthrough.csv, from examples/fit-leg.json:
  the first fit of the process and the median and minimum of repeated
  fits (target: well under a second);
* velk.evaluate(..., gradient=True) against a plain velk.evaluate of the
  same chain at 100 times, for chains of p parameters (target: at most
  1 + 0.5 p times the plain evaluation).  The engine's own calls are timed
  too, to show what the Python layer adds.

Times are minima (or medians where said) over repeated runs.
"""
import statistics
import time
import timeit
from pathlib import Path

import numpy as np

import velk
from velk import _engine
from velk.gradient import parameter_table

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"
DATA = EXAMPLES / "measured_breakthrough.csv"
FIT_CHAIN = EXAMPLES / "fit-leg.json"
TIMES = np.linspace(1.0, 100.0, 100)

SOURCE = velk.FirstOrderSource(rate=0.1, decay=0.01, inventory=2, start=0.5, amplitude=3)
LEG = velk.Dispersive(velocity=1, dispersivity=0.5, retardation=1.2, decay=0.01, length=10)
SLOW_LEG = velk.Dispersive(velocity=0.4, dispersivity=2, retardation=2.5, decay=0.003, length=6)
CHAINS = {
    "source, leg": velk.Chain([SOURCE, LEG]),
    "source, leg, divisor": velk.Chain([SOURCE, LEG, velk.Divisor(divisor=2)]),
    "source, two legs, divisor": velk.Chain([SOURCE, LEG, SLOW_LEG, velk.Divisor(divisor=2)]),
    "source, matrix-diffusion leg": velk.Chain([SOURCE, velk.MatrixDiffusion(
        velocity=10, dispersivity=1, retardation=1.1, decay=0.002, length=100,
        half_aperture=0.001, matrix_porosity=0.01, matrix_diffusivity=0.001,
        matrix_retardation=10)]),
    "source, mobile-immobile leg": velk.Chain([SOURCE, velk.MobileImmobile(
        velocity=10, dispersivity=1, retardation=1.2, decay=0.001, length=100,
        exchange_rate=0.05, immobile_capacity=2)]),
    "solubility-limited source, leg": velk.Chain([
        velk.SolubilityLimitedSource(rate=0.3, decay=0.01, inventory=10, start=5, amplitude=2,
                                     capacity=(1, 1.5, 1)), LEG]),
}


def best(call, number=1, repeat=5):
    return min(timeit.repeat(call, number=number, repeat=repeat)) / number


def fit_times():
    start = time.perf_counter()
    result = velk.fit(DATA, FIT_CHAIN)
    first = time.perf_counter() - start
    runs = []
    for _ in range(20):
        start = time.perf_counter()
        velk.fit(DATA, FIT_CHAIN)
        runs.append(time.perf_counter() - start)
    print(f"three-parameter leg fit to {len(result.data)} points "
          f"({result.iterations} iterations, {result.evaluations} engine calls, "
          f"{'converged' if result.converged else 'not converged'})")
    print(f"  first fit of the process                  {first * 1e3:8.1f} ms")
    print(f"  median of 20 fits                         {statistics.median(runs) * 1e3:8.1f} ms"
          f"   (minimum {min(runs) * 1e3:.1f} ms; target well under 1000 ms)")


def gradient_costs():
    print(f"\ngradient=True against a plain evaluation, {TIMES.size} times")
    print(f"  {'chain':32s} {'p':>3s} {'plain':>10s} {'gradient':>10s} {'ratio':>7s} "
          f"{'target':>7s} {'engine ratio':>13s}")
    for name, chain in CHAINS.items():
        p = len(parameter_table(chain)) + 1          # and time
        number = 5 if "solubility" not in name else 1
        repeat = 5 if "solubility" not in name else 2
        plain = best(lambda: velk.evaluate(chain, TIMES), number * 20, repeat)
        gradient = best(lambda: velk.evaluate(chain, TIMES, gradient=True), number, repeat)
        path_list = chain.path_list
        engine_plain = best(lambda: _engine.evaluate(path_list, TIMES, 0.0), number * 20, repeat)
        engine_gradient = best(lambda: _engine.evaluate_gradient(path_list, TIMES, 0.0),
                               number, repeat)
        target = 1 + 0.5 * p
        print(f"  {name:32s} {p:3d} {plain * 1e3:8.3f}ms {gradient * 1e3:8.3f}ms "
              f"{gradient / plain:7.1f} {target:7.1f} {engine_gradient / engine_plain:13.1f}")


if __name__ == "__main__":
    fit_times()
    gradient_costs()
