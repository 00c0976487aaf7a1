#!/usr/bin/python3
"""Independent high-precision derivatives of single-substance chains
(include/velk.h, velk_evaluate_gradient) with respect to every element of
the path list and to time.

Run:  /usr/bin/python3 generate_gradient_reference.py [--jobs N] [--out FILE]

Writes gradient_reference_values.csv (next to this file): header
    label,time,element,derivative,path_list
one row per (chain, time, element); element -1 is time.  time and the
path-list elements are Python repr() of doubles, treated as exact binary
doubles; elements count from 0; derivative has 25 significant digits.
Elements that are no parameter (kind codes, record lengths) are not
listed: their derivative is 0 by definition.

The chain's meaning is that of generate_reference.py, whose two methods
give the values: A in the time domain (a first-order source's release, the
leg's impulse response and the Ogata-Banks form with leg decay, complex on
the complex branch), B by inverting the records' transfer functions on a
parabolic contour through the saddle point.  Each derivative is mpmath's
numerical derivative (mp.diff, which raises the working precision and
extrapolates its differences) of A's value and, independently, of B's, in
the one element (or the time) with every other element held, at 45 digits,
or at 110 where the derivative lies below 1e-15 of the value over the
parameter (the depletion time's pull just after a plateau's end, 1e-57 of
it); the two must agree to 1e-20 relative to the derivative itself, else
the script stops.  The stored derivative is A's.
"""

import argparse
import multiprocessing
import os
import sys
import time as _time

from mpmath import mp, mpf

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generate_reference as ref  # noqa: E402

DPS = 45
AGREE = mpf(10) ** -20
# A derivative below FINE times the value over the parameter is computed
# again at FINE_DPS digits.
FINE = mpf(10) ** -15
FINE_DPS = 110


def parameters(plist):
    """Every element that is a parameter: all but kind codes and lengths."""
    out = []
    i = 0
    while i < len(plist):
        out += list(range(i + 2, i + int(plist[i + 1])))
        i += int(plist[i + 1])
    return out


def derivative(method, plist, t, element):
    """d value / d plist[element] (d/dt for element -1) by one method."""
    def value(x):
        q = list(plist)
        at = t
        if element < 0:
            at = x
        else:
            q[element] = x
        if method == "A":
            return ref.value_A(q, at)[0]
        return ref.value_B(q, at, mp.dps)[0]
    return mp.diff(value, mpf(t if element < 0 else plist[element]))


def compute_rows(row):
    label, t, plist = row
    started = _time.time()
    mp.dps = DPS
    value = ref.value_A(plist, t)[0]
    rows = []
    for e in [-1] + parameters(plist):
        a = derivative("A", plist, t, e)
        b = derivative("B", plist, t, e)
        parameter = mpf(t if e < 0 else plist[e])
        size = abs(value / parameter) if parameter != 0 else abs(value)
        if abs(a) < FINE * size:
            # far below the value's scale (a solubility source's depletion
            # just after the plateau's end): at more digits
            with mp.workdps(FINE_DPS):
                a = derivative("A", plist, t, e)
                b = derivative("B", plist, t, e)
        scale = max(abs(a), mpf(10) ** -300)
        if abs(a - b) > AGREE * scale:
            raise ArithmeticError("methods disagree: %s t=%r element %d: %s against %s"
                                  % (label, t, e, mp.nstr(a, 30), mp.nstr(b, 30)))
        s = mp.nstr(a, 25, min_fixed=1, max_fixed=0, strip_zeros=False) if a != 0 else "0"
        rows.append((label, t, e, s, plist))
    return rows, _time.time() - started


def build_rows():
    rows = []

    def add(label, plist, times):
        for t in times:
            rows.append((label, t, plist))

    src, leg, dv = ref.src, ref.leg, ref.dv
    # a delayed source and one mild leg with decay: ahead of the front, at
    # it, and long behind it (where the Ogata-Banks near half takes erfc)
    add("mild", src(0.1, 0.01, 2.0, 1.0, 3.0) + leg(1.0, 0.5, 1.0, 0.01, 10.0),
        [6.0, 12.0, 30.0, 80.0])
    # a steep leg (L/alpha 500): far ahead, about the front, behind it
    add("steep", src(0.1, 0.0, 2.0, 0.0, 3.0) + leg(1.0, 0.02, 1.0, 0.001, 10.0),
        [6.0, 9.5, 10.0, 10.5, 14.0])
    # a step release (k 0) into a retarded leg without decay
    add("step", src(0.0, 0.0, 1.0, 0.0, 1.0) + leg(1.0, 0.5, 1.2, 0.0, 8.0), [5.0, 10.0, 40.0])
    # a source, one leg and a divisor
    add("divisor", src(0.05, 0.001, 5.0, 1.0, 1.0) + leg(2.0, 1.0, 1.5, 0.01, 20.0) + dv(4.0),
        [8.0, 15.0, 60.0])
    # the complex branch: the source decays faster than the leg spreads
    add("complex", src(2.0, 0.0, 2.0, 0.0, 3.0) + leg(1.0, 0.5, 1.0, 0.01, 10.0), [5.0, 10.0, 20.0])
    # a leg alone (its impulse response), mild and steep (L/alpha 1000)
    add("impulse", leg(1.0, 0.5, 1.0, 0.01, 10.0), [3.0, 10.0, 25.0])
    add("impulse_steep", leg(1.0, 0.01, 1.0, 0.0, 10.0), [9.0, 10.0, 11.5])
    # a source alone
    add("source", src(0.1, 0.01, 2.0, 1.0, 3.0), [2.0, 5.0])
    # solubility-limited sources (capacity 1.5) in each regime.  A plateau
    # from 5 to 23.72 through a leg and a divisor: within it, just after
    # its end, and down the late tail; and alone
    sol = ref.sol
    add("plateau", sol(0.3, 0.01, 10.0, 5.0, 2.0, 1.0, 1.5, 1.0) + leg(1.0, 0.5, 1.2, 0.0, 8.0)
        + dv(4.0), [8.0, 15.0, 24.0, 30.0, 60.0, 150.0])
    add("plateau_alone", sol(0.3, 0.01, 10.0, 5.0, 2.0, 1.0, 1.5, 1.0), [10.0, 30.0, 60.0])
    # the excess gone before the start (depletion at 3.33, start 5)
    add("depleted", sol(0.3, 0.1, 2.0, 5.0, 2.0, 1.0, 1.5, 1.0) + leg(1.0, 0.5, 1.0, 0.01, 10.0),
        [10.0, 20.0, 50.0])
    # no excess: a first-order release of the whole inventory
    add("dissolved", sol(0.3, 0.01, 1.0, 2.0, 2.0, 1.0, 1.5, 1.0) + leg(1.0, 0.5, 1.0, 0.01, 10.0),
        [8.0, 20.0])
    # a source and two distinct legs: five times that a curve's window of
    # shared contours serves together
    add("two_legs", src(0.1, 0.01, 2.0, 1.0, 3.0) + leg(1.0, 0.5, 1.0, 0.01, 10.0)
        + leg(2.0, 0.1, 1.5, 0.001, 5.0), [12.0, 16.0, 20.0, 28.0, 40.0])
    return rows


def main():
    ap = argparse.ArgumentParser()
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--out", default=os.path.join(here, "gradient_reference_values.csv"))
    ap.add_argument("--jobs", type=int, default=os.cpu_count())
    ap.add_argument("--labels", default="",
                    help="only these chains (comma-separated), appended to the table")
    args = ap.parse_args()
    rows = build_rows()
    if args.labels:
        keep = set(args.labels.split(","))
        rows = [r for r in rows if r[0] in keep]
    started = _time.time()
    with multiprocessing.Pool(args.jobs) as pool:
        results = pool.map(compute_rows, rows, chunksize=1)
    with open(args.out, "a" if args.labels else "w", newline="") as f:
        if not args.labels:
            f.write("label,time,element,derivative,path_list\n")
        for rows_, _ in results:
            for (label, t, e, s, plist) in rows_:
                f.write("%s,%s,%d,%s,%s\n" % (label, ref.fmt(t), e, s,
                                              " ".join(ref.fmt(x) for x in plist)))
    slow = max(r[1] for r in results)
    print("rows %d, slowest %.1f s, %.1f s wall" % (sum(len(r[0]) for r in results), slow,
                                                    _time.time() - started))


if __name__ == "__main__":
    main()
