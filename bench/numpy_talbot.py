#!/usr/bin/python3
"""A numpy vectorised fixed Talbot inversion with N = 20 nodes against the
accurate engine's batch entry (libvelk.so through ctypes, one thread,
tolerance 1e-12), on the same cells, timed in one run.

Five chains, each as 1000 variants (every parameter of every record drawn
uniformly within +-20 % of its nominal value, numpy default_rng(19)) at 50
times from 2 to 200 (linear):

  source_leg_divisor   first-order source [0,7,0.1,0.01,2,0,3], leg
                       [1,7,1,0.5,1,0.01,10] (L/alpha 20), divisor [-1,3,2]
  three_legs_divisor   source [0,7,0.05,0.001,5,1,1], legs [1,7,1,0.5,1,0,10],
                       [1,7,2,1,1.5,0.01,20], [1,7,0.5,0.2,1,0,5], divisor 4
  solubility           solubility-limited source [-2,10,0.3,0.01,10,5,2,1,1.5,1]
                       alone (its excess outlasts t0: two passes)
  solubility_leg       that source and the L/alpha 20 leg
  source_leg           the first source and the L/alpha 20 leg

The chain's transfer function is the product of its records' (include/velk.h):

  first-order source   a M exp(-lambda t0) exp(-s t0) / (s + k)
  solubility source    a X [exp(-s t0) / s - exp(-s td) k / (s (s + k))],
                       X = c1 c2 c3, td = t0 + (M - X - X lambda t0) / (X k)
  leg                  exp(P (1 - sqrt(1 + e (s + mu)))), P = L/(2 alpha),
                       e = 4 alpha R / v
  divisor              1 / d

Each delayed term exp(-s d) G(s) is inverted as G at t - d (0 for t <= d),
one pass per delay, as a user would.  The inversion is the fixed Talbot rule
of J. Abate and P. P. Valko, "Multi-precision Laplace transform inversion",
Int. J. Numer. Meth. Engng 60 (2004) 979-993 (Talbot's contour, A. Talbot,
J. Inst. Maths Applics 23 (1979) 97-120, with fixed parameters): with M
nodes, r = 2M/(5t), theta_k = k pi/M, s_k = r theta_k (cot theta_k + i)
(s_0 = r), sigma_k = theta_k + (theta_k cot theta_k - 1) cot theta_k,

    f(t) ~ (r/M) [ F(r) exp(r t)/2
                   + sum_{k=1}^{M-1} Re( exp(t s_k) F(s_k) (1 + i sigma_k) ) ].

All rows, times and nodes of a pass are one numpy array expression.

Usage:  /usr/bin/python3 bench/numpy_talbot.py [path/to/libvelk.so] [repeats]
Prints, per chain, the least time of each over the repeats (the two
alternate), the ratio engine / numpy per cell, the engine's status and the
Talbot values' deviation from the engine's.
"""
import ctypes
import math
import os
import sys
import time

import numpy as np

ROWS = 1000
TIMES = 50
NODES = 20
SPREAD = 0.2
TOLERANCE = 1e-12

SOURCE = [0.0, 7.0, 0.1, 0.01, 2.0, 0.0, 3.0]
LATE_SOURCE = [0.0, 7.0, 0.05, 0.001, 5.0, 1.0, 1.0]
SOLUBILITY = [-2.0, 10.0, 0.3, 0.01, 10.0, 5.0, 2.0, 1.0, 1.5, 1.0]
LEG = [1.0, 7.0, 1.0, 0.5, 1.0, 0.01, 10.0]

CHAINS = [
    ("source_leg_divisor", SOURCE + LEG + [-1.0, 3.0, 2.0]),
    ("three_legs_divisor", LATE_SOURCE + [1.0, 7.0, 1.0, 0.5, 1.0, 0.0, 10.0]
     + [1.0, 7.0, 2.0, 1.0, 1.5, 0.01, 20.0] + [1.0, 7.0, 0.5, 0.2, 1.0, 0.0, 5.0]
     + [-1.0, 3.0, 4.0]),
    ("solubility", SOLUBILITY),
    ("solubility_leg", SOLUBILITY + LEG),
    ("source_leg", SOURCE + LEG),
]


def record_starts(chain):
    starts, i = [], 0
    while i < len(chain):
        starts.append(i)
        i += int(chain[i + 1])
    return starts


def make_rows(chain, rng):
    """ROWS variants: every parameter (not kind codes or lengths) scaled by
    a factor uniform in [1 - SPREAD, 1 + SPREAD]."""
    rows = np.tile(np.asarray(chain, dtype=float), (ROWS, 1))
    for start in record_starts(chain):
        width = int(chain[start + 1])
        columns = slice(start + 2, start + width)
        rows[:, columns] *= rng.uniform(1.0 - SPREAD, 1.0 + SPREAD, (ROWS, width - 2))
    return rows


def make_times():
    return np.linspace(2.0, 200.0, TIMES)


def talbot_nodes(t):
    """Nodes s (…, N), weights and the factor r/M for times t (…, 1)."""
    r = 2.0 * NODES / (5.0 * t)
    theta = np.arange(NODES) * (math.pi / NODES)
    cot = np.zeros_like(theta)
    cot[1:] = 1.0 / np.tan(theta[1:])
    theta_cot = np.where(theta == 0.0, 1.0, theta * cot)
    sigma = theta + (theta_cot - 1.0) * cot
    weight = np.where(theta == 0.0, 0.5, 1.0 + 1j * sigma)
    s = r * (theta_cot + 1j * theta)
    return s, weight, r / NODES


def chain_terms(rows, chain):
    """The chain's transform as terms (delay (R,1,1), G(s) function): the
    first record's delayed parts, each times the legs and divisors."""
    starts = record_starts(chain)
    factors = []
    for start in starts[1:]:
        p = lambda i, start=start: rows[:, start + i, None, None]
        if chain[start] > 0:
            half_peclet = p(6) / (2.0 * p(3))
            spread = 4.0 * p(3) * p(4) / p(2)
            factors.append(lambda s, h=half_peclet, e=spread, mu=p(5):
                           np.exp(h * (1.0 - np.sqrt(1.0 + e * (s + mu)))))
        else:
            factors.append(lambda s, d=p(2): 1.0 / d)

    def times_factors(g):
        def whole(s):
            value = g(s)
            for f in factors:
                value = value * f(s)
            return value
        return whole

    p = lambda i: rows[:, i, None, None]
    k, lam, inventory, t0, a = p(2), p(3), p(4), p(5), p(6)
    if chain[0] == 0:
        amplitude = a * inventory * np.exp(-lam * t0)
        return [(t0, times_factors(lambda s: amplitude / (s + k)))]
    capacity = p(7) * p(8) * p(9)
    depletion = t0 + (inventory - capacity - capacity * lam * t0) / (capacity * k)
    rate = a * capacity
    return [(t0, times_factors(lambda s: rate / s)),
            (depletion, times_factors(lambda s: -rate * k / (s * (s + k))))]


def talbot_batch(rows, chain, times):
    """Values of every row at every time: array (rows, times)."""
    total = np.zeros((rows.shape[0], times.size))
    for delay, transform in chain_terms(rows, chain):
        shifted = times[None, :, None] - delay                 # (R, T, 1)
        after = shifted > 0.0
        tau = np.where(after, shifted, 1.0)
        s, weight, factor = talbot_nodes(tau)
        part = (np.exp(s * tau) * weight * transform(s)).real.sum(axis=2, keepdims=True)
        total += np.where(after, factor * part, 0.0)[..., 0]
    return total


def load_engine(path):
    lib = ctypes.CDLL(path)
    dp = ctypes.POINTER(ctypes.c_double)
    ip = ctypes.POINTER(ctypes.c_int)
    lib.velk_evaluate_batch.argtypes = [dp, ctypes.c_int, ctypes.c_int, ip, dp, ctypes.c_int,
                                        ctypes.c_double, ctypes.c_int, dp, dp, ip]
    lib.velk_evaluate_batch.restype = ctypes.c_int
    return lib


def engine_batch(lib, rows, times, values, errors):
    dp = ctypes.POINTER(ctypes.c_double)
    status = lib.velk_evaluate_batch(rows.ctypes.data_as(dp), rows.shape[0], rows.shape[1], None,
                                     times.ctypes.data_as(dp), times.size, TOLERANCE, 1,
                                     values.ctypes.data_as(dp), errors.ctypes.data_as(dp), None)
    if status < 0:
        raise RuntimeError("velk_evaluate_batch: status %d" % status)
    return status


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default = os.path.join(here, "..", "build-bench", "src", "accurate", "libvelk.so")
    path = sys.argv[1] if len(sys.argv) > 1 else default
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    lib = load_engine(path)
    rng = np.random.default_rng(19)
    times = np.ascontiguousarray(make_times())
    cells = ROWS * TIMES
    print("numpy %s, %d chains x %d times (%g to %g, linear), parameters +-%d %%, Talbot N = %d;"
          " engine tolerance %g, threads 1; least of %d alternating runs"
          % (np.__version__, ROWS, TIMES, times[0], times[-1], round(SPREAD * 100), NODES,
             TOLERANCE, repeats))
    print("| chain | engine / numpy | ns/cell engine / numpy | engine rows status > 0 |"
          " Talbot deviation median / max | engine estimate / value max |")
    print("|---|---:|---:|---:|---:|---:|")
    for name, chain in CHAINS:
        rows = np.ascontiguousarray(make_rows(chain, rng))
        values = np.empty((ROWS, TIMES))
        errors = np.empty((ROWS, TIMES))
        numpy_best = engine_best = math.inf
        for _ in range(repeats):
            begin = time.perf_counter()
            talbot = talbot_batch(rows, chain, times)
            numpy_best = min(numpy_best, time.perf_counter() - begin)
            begin = time.perf_counter()
            status = engine_batch(lib, rows, times, values, errors)
            engine_best = min(engine_best, time.perf_counter() - begin)
        peak = values.max(axis=1, keepdims=True)
        shown = values > 1e-10 * peak
        deviation = np.abs(talbot - values)[shown] / values[shown]
        estimate = (errors[shown] / values[shown]).max()
        print("| %s | %.3f | %.0f / %.0f | %d | %.1e / %.1e | %.1e |"
              % (name, engine_best / numpy_best, engine_best / cells * 1e9,
                 numpy_best / cells * 1e9, status, np.median(deviation), deviation.max(),
                 estimate))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
