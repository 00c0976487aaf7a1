"""Writes measured_decay_chain.csv beside this script: measured-style
outflows of the three members of decay-chain.json (U-234, Th-230, Ra-226)
with noise, for the decay-chain fitting example (fit-decay-chain.json,
README "Fitting parameters").  Run once; the seed is fixed, so a rerun
writes the same file.

    build-python/venv/bin/python examples/make_measured_decay_chain.py
"""
from pathlib import Path

import numpy as np

import velk

SEED = 20261231
EXAMPLES = Path(__file__).resolve().parent
TIMES = np.geomspace(1500.0, 60000.0, 15)


def main():
    chain = velk.load(EXAMPLES / "decay-chain.json")
    values = velk.evaluate(chain, TIMES).values        # (member, time)
    # A relative error of 3 % and a detection floor of 0.5 % of each member's peak.
    sigma = 0.03 * values + 0.005 * values.max(axis=1, keepdims=True)
    measured = values + np.random.default_rng(SEED).normal(0.0, sigma)
    path = EXAMPLES / "measured_decay_chain.csv"
    with path.open("w", encoding="utf-8") as out:
        out.write("# Measured-style outflows of the members of decay-chain.json (Th-230's decay\n"
                  "# 9.2e-6, Ra-226's retardation 5 in the leg) plus Gaussian noise of standard\n"
                  "# deviation sigma; written by make_measured_decay_chain.py with a fixed seed.\n")
        out.write("member,time,value,sigma\n")
        for name, row, row_sigma in zip(chain.member_names, measured, sigma):
            for t, y, s in zip(TIMES, row, row_sigma):
                out.write(f"{name},{t:.6g},{y:.6g},{s:.4g}\n")
    print(f"wrote {path} ({values.size} points)")


if __name__ == "__main__":
    main()
