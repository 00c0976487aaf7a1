#!/usr/bin/python3
"""The Monte Carlo sample of a study over uncertain dispersivity, written as
path lists for velk_curve_bench (bench/curve_bench.cpp), one realisation a
line.

The chain: a first-order source [0, 7, k, 0.001, 1, 0, 1] with k uniform in
0.01-0.5; a leg [1, 7, v1, alpha1, 1, 0.001, L1] with v1 log-uniform in 0.2-5,
alpha1 log-uniform in 0.005-2, L1 uniform in 50-100; a second leg
[1, 7, v2, alpha2, R2, 0, L2] with v2 log-uniform in 0.2-5, alpha2
log-uniform in 0.005-2, R2 uniform in 1-20, L2 uniform in 10-50.  The 600
realisations come from numpy's default_rng(5), each parameter drawn for all
realisations at once, in the order listed (k, v1, alpha1, L1, v2, alpha2, R2,
L2).  Every realisation is evaluated at 100 times log-spaced from 1 to 1e4
(the bench forms them itself).

Usage:  /usr/bin/python3 bench/monte_carlo_sample.py OUTPUT [COUNT]
"""
import sys

import numpy as np

REALISATIONS = 600
SEED = 5


def log_uniform(rng, low, high, count):
    return np.exp(rng.uniform(np.log(low), np.log(high), count))


def draw(count=REALISATIONS, seed=SEED):
    """The path lists of count realisations: array (count, 21)."""
    rng = np.random.default_rng(seed)
    rate = rng.uniform(0.01, 0.5, count)
    v1 = log_uniform(rng, 0.2, 5.0, count)
    alpha1 = log_uniform(rng, 0.005, 2.0, count)
    length1 = rng.uniform(50.0, 100.0, count)
    v2 = log_uniform(rng, 0.2, 5.0, count)
    alpha2 = log_uniform(rng, 0.005, 2.0, count)
    retardation2 = rng.uniform(1.0, 20.0, count)
    length2 = rng.uniform(10.0, 50.0, count)
    lists = np.empty((count, 21))
    for i in range(count):
        lists[i] = ([0, 7, rate[i], 0.001, 1, 0, 1]
                    + [1, 7, v1[i], alpha1[i], 1, 0.001, length1[i]]
                    + [1, 7, v2[i], alpha2[i], retardation2[i], 0, length2[i]])
    return lists


def main():
    count = int(sys.argv[2]) if len(sys.argv) > 2 else REALISATIONS
    with open(sys.argv[1], "w") as out:
        for row in draw(count):
            out.write(" ".join(repr(float(x)) for x in row) + "\n")


if __name__ == "__main__":
    main()
