#!/usr/bin/python3
"""Exact values on a subset of the Monte Carlo study's sample
(bench/monte_carlo_sample.py: a source and two legs of uncertain
dispersivity, Peclet numbers 25 to 2e4), by generate_reference.py's two
independent methods.

Run:  /usr/bin/python3 generate_monte_carlo_reference.py [--jobs N] [--out FILE]

Writes monte_carlo_reference_values.csv (next to this file) in the format of
reference_values.csv (family "montecarlo").  The subset: every 15th
realisation and the ten with the steepest leg, each at the four times of the
study's grid (100 times log-spaced from 1 to 1e4) nearest to 0.7, 1, 2 and 5
times its arrival L1/v1 + R2 L2/v2: the front still ahead, the peak, and the
tail after the pulse has passed.
"""

import argparse
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "bench"))

import generate_reference  # noqa: E402
import monte_carlo_sample  # noqa: E402

EVERY = 15
STEEPEST = 10
ARRIVAL_MULTIPLES = (0.7, 1.0, 2.0, 5.0)
GRID = [1.0 * (1e4 / 1.0) ** (i / 99.0) for i in range(100)]


def peclet(row):
    return max(row[13] / row[10], row[20] / row[17])


def arrival(row):
    return row[13] / row[9] + row[18] * row[20] / row[16]


def subset():
    lists = [[float(x) for x in row] for row in monte_carlo_sample.draw()]
    chosen = list(range(0, len(lists), EVERY))
    steep = sorted(range(len(lists)), key=lambda i: -peclet(lists[i]))
    chosen += [i for i in steep if i not in chosen][:STEEPEST]
    rows = []
    for i in sorted(chosen):
        times = sorted({min(GRID, key=lambda t: abs(math.log(t / (m * arrival(lists[i])))))
                        for m in ARRIVAL_MULTIPLES})
        for j, t in enumerate(times):
            rows.append(("montecarlo", "mc%d_%d" % (i, j), t, lists[i]))
    return rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", default=os.path.join(HERE, "monte_carlo_reference_values.csv"))
    ap.add_argument("--jobs", type=int, default=os.cpu_count())
    args = ap.parse_args()
    results = generate_reference.run(subset(), args.jobs)
    generate_reference.write_csv(args.out, results)
    worst = max((r for r in results if r[5] is not None), key=lambda r: r[5])
    print("%d rows; worst A/B relative difference %.3g (%s)" % (len(results), worst[5], worst[1]))


if __name__ == "__main__":
    main()
