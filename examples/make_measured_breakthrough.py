"""Writes measured_breakthrough.csv beside this script: a measured-style
breakthrough curve made from a known chain (a first-order source and one
leg) with noise, for the fitting example (fit-leg.json, README "Fitting
parameters").  Run once; the seed is fixed, so a rerun writes the same file.

    build-python/venv/bin/python examples/make_measured_breakthrough.py
"""
from pathlib import Path

import numpy as np

import velk

SEED = 20261230
TRUE_LEG = dict(velocity=0.8, dispersivity=0.6, decay=0.005)
CHAIN = velk.Chain([
    velk.FirstOrderSource(rate=0.5, inventory=10, amplitude=1),
    velk.Dispersive(retardation=1, length=12, **TRUE_LEG),
], name="known leg")
TIMES = np.linspace(1.0, 60.0, 100)


def main():
    values = velk.evaluate(CHAIN, TIMES).values
    # A relative error of 4 % and a detection floor of 0.2 % of the peak.
    sigma = 0.04 * values + 0.002 * values.max()
    measured = values + np.random.default_rng(SEED).normal(0.0, sigma)
    path = Path(__file__).resolve().with_name("measured_breakthrough.csv")
    with path.open("w", encoding="utf-8") as out:
        out.write("# Measured-style breakthrough: velocity 0.8, dispersivity 0.6, decay 0.005\n"
                  "# (leg of length 12 after a first-order source of rate 0.5 and inventory 10)\n"
                  "# plus Gaussian noise of standard deviation sigma; written by\n"
                  "# make_measured_breakthrough.py with a fixed seed.\n")
        out.write("time,value,sigma\n")
        for t, y, s in zip(TIMES, measured, sigma):
            out.write(f"{t:.4f},{y:.6g},{s:.4g}\n")
    print(f"wrote {path} ({TIMES.size} points)")


if __name__ == "__main__":
    main()
