#!/usr/bin/python3
"""A numpy vectorised Talbot inversion with N = 20 nodes against the accurate
engine's batch entry (libvelk.so through ctypes, one thread), on the same
cells, timed in one run.

Chain: a first-order source [0, 7, k, lambda, M, t0, a] and one
advection-dispersion leg [1, 7, v, alpha, R, mu, L]; 1000 chains (the leg's
length changed a little from row to row) at 50 times.  Its transfer function
(include/velk.h):

    F(s) = a M exp(-lambda t0) exp(-s t0) / (s + k)
           * exp(P (1 - sqrt(1 + e (s + mu)))),   P = L/(2 alpha), e = 4 alpha R/v.

The inversion is the fixed Talbot rule of J. Abate and P. P. Valko,
"Multi-precision Laplace transform inversion", Int. J. Numer. Meth. Engng 60
(2004) 979-993 (Talbot's contour, A. Talbot, J. Inst. Maths Applics 23 (1979)
97-120, with fixed parameters): with M nodes, r = 2M/(5t),
theta_k = k pi/M, s_k = r theta_k (cot theta_k + i) (s_0 = r),
sigma_k = theta_k + (theta_k cot theta_k - 1) cot theta_k,

    f(t) ~ (r/M) [ F(r) exp(r t)/2
                   + sum_{k=1}^{M-1} Re( exp(t s_k) F(s_k) (1 + i sigma_k) ) ].

(This is the trapezoidal rule in theta on the contour s(theta), whose
ds/dtheta / i is r (1 + i sigma).)  All rows, times and nodes are one numpy
array expression.

Usage:  /usr/bin/python3 bench/numpy_talbot.py [path/to/libvelk.so] [repeats]
Prints the least time of each over the repeats (the two alternate) and the
ratio engine / numpy.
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

SOURCE = [0.0, 7.0, 0.1, 0.01, 2.0, 0.0, 3.0]
LEG = [1.0, 7.0, 1.0, 0.5, 1.0, 0.01, 10.0]


def make_rows():
    rows = np.empty((ROWS, 14))
    for r in range(ROWS):
        leg = list(LEG)
        leg[6] *= 1.0 + r / 2000.0
        rows[r] = SOURCE + leg
    return rows


def make_times():
    # The span of the curve above about 1e-10 of its peak, geometrically.
    return np.geomspace(1.0, 260.0, TIMES)


def talbot_batch(rows, times, nodes=NODES):
    """Values of every row at every time: array (rows, times)."""
    k_rate = rows[:, 2, None, None]
    amplitude = (rows[:, 6] * rows[:, 4] * np.exp(-rows[:, 3] * rows[:, 5]))[:, None, None]
    start = rows[:, 5, None, None]
    velocity, alpha, retard, decay, length = (rows[:, 7 + i, None, None] for i in (2, 3, 4, 5, 6))
    peclet_half = length / (2.0 * alpha)
    spread = 4.0 * alpha * retard / velocity

    t = times[None, :, None]
    r = 2.0 * nodes / (5.0 * t)                      # (1, T, 1)
    theta = (np.arange(nodes) * (math.pi / nodes))[None, None, :]
    cot = np.empty_like(theta)
    cot[..., 1:] = 1.0 / np.tan(theta[..., 1:])
    cot[..., 0] = 0.0
    # s_k = r theta (cot theta + i); theta cot theta -> 1 at k = 0.
    theta_cot = np.where(theta == 0.0, 1.0, theta * cot)
    s = r * (theta_cot + 1j * theta)                 # (1, T, N)
    sigma = theta + (theta_cot - 1.0) * cot
    weight = np.where(theta == 0.0, 0.5, 1.0 + 1j * sigma)
    kernel = np.exp(s * t) * weight                  # (1, T, N)

    transform = (amplitude * np.exp(-s * start) / (s + k_rate)
                 * np.exp(peclet_half * (1.0 - np.sqrt(1.0 + spread * (s + decay)))))
    total = (kernel * transform).real.sum(axis=2)    # (R, T)
    return (r[..., 0] / nodes) * total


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
                                     times.ctypes.data_as(dp), times.size, 0.0, 1,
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

    rows = np.ascontiguousarray(make_rows())
    times = np.ascontiguousarray(make_times())
    values = np.empty((ROWS, TIMES))
    errors = np.empty((ROWS, TIMES))

    numpy_best = engine_best = math.inf
    for _ in range(repeats):
        begin = time.perf_counter()
        talbot = talbot_batch(rows, times)
        numpy_best = min(numpy_best, time.perf_counter() - begin)
        begin = time.perf_counter()
        status = engine_batch(lib, rows, times, values, errors)
        engine_best = min(engine_best, time.perf_counter() - begin)

    peak = values.max(axis=1, keepdims=True)
    shown = values > 1e-10 * peak
    deviation = np.abs(talbot - values)[shown] / values[shown]
    estimate = (errors[shown] / values[shown]).max()
    cells = ROWS * TIMES
    print("numpy %s, %d chains (source + leg) x %d times, Talbot N = %d; engine threads = 1"
          % (np.__version__, ROWS, TIMES, NODES))
    print("engine status %d; values above 1e-10 of the peak: %d of %d"
          % (status, shown.sum(), cells))
    print("numpy Talbot:   %.1f ns/value (least of %d)" % (numpy_best / cells * 1e9, repeats))
    print("accurate engine: %.1f ns/value (least of %d)" % (engine_best / cells * 1e9, repeats))
    print("ratio engine / numpy: %.3f (target <= 0.25: %s)"
          % (engine_best / numpy_best, "met" if engine_best / numpy_best <= 0.25 else "not met"))
    print("numpy Talbot against the engine: median relative deviation %.1e, max %.1e; "
          "engine's largest estimate / value %.1e"
          % (np.median(deviation), deviation.max(), estimate))


if __name__ == "__main__":
    main()
