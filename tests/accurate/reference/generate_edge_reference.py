#!/usr/bin/python3
"""Reference values at the edges of the accurate engine's range: extreme
scale factors, several distinct steep legs, tails far below the peak and
the storage legs' late tails.

Run:  /usr/bin/python3 generate_edge_reference.py [--jobs N] [--out FILE]
      /usr/bin/python3 generate_edge_reference.py --only LABELPREFIX

Writes edge_reference_values.csv (next to this file) in the layout of
reference_values.csv (family,label,time,value,path_list; time and the
path-list elements are repr() of doubles, taken as exact binary doubles;
value has 25 significant digits, 0 for an exact 0).

Every value is computed by two methods of the two other generators here,
which must agree to 1e-20 relative (or 1e-310 absolute); the row's method
pair is chosen by its chain:
  AB  generate_reference.py's method A (time domain: closed forms and their
      convolution integrals) and method B (its parabolic contour through the
      saddle point, curved as one leg's steepest-descent path): sources with
      up to two distinct plain legs;
  SB  generate_storage_reference.py's saddle contour (a parabola curved by
      the third derivative of the log integrand at the saddle, split at the
      singular points it passes) and generate_reference.py's method B: three
      or more distinct steep legs, where method A's nested convolution
      integrals cost about 15 CPU minutes a row; two different contours and
      quadratures of the same transform;
  ST  generate_storage_reference.py's saddle contour and fixed Talbot
      contour: chains with matrix-diffusion or mobile-immobile legs.
Values are taken from the first method of the pair.  Rows below 1e-250
absolute (ST) are not written (the storage generator's floor).
"""

import argparse
import multiprocessing
import os
import sys
import time as _time

from mpmath import mp, mpf

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generate_reference as ref  # noqa: E402
import generate_storage_reference as sto  # noqa: E402

REL_AGREE = mpf(10) ** -20
ABS_AGREE = mpf(10) ** -310
DIGITS_OUT = 25


def src(k, lam, M, t0, a):
    return [0.0, 7.0, k, lam, M, t0, a]


def leg(v, pe, R, mu, L):
    """A plain leg of Peclet number L/alpha = pe."""
    return [1.0, 7.0, v, L / pe, R, mu, L]


def dv(d):
    return [-1.0, 3.0, d]


def cases():
    """(family, label prefix, method pair, path list, times)."""
    out = []

    def add(fam, name, methods, pl, times):
        out.append((fam, name, methods, [float(x) for x in pl], [float(t) for t in times]))

    # ---- scale: factors far outside the double range around an ordinary
    # output: the unscaled term (or a factor itself) under- or overflows.
    one = leg(1.0, 1000.0, 1.0, 0.0, 100.0)      # arrival 100, Pe 1000
    early = (16.0, 18.0, 20.0, 22.0, 25.0, 30.0)  # the term 1e-450 .. 1e-180
    add("scale", "sc_divisor", "AB", src(0.1, 0.0, 1.0, 0.0, 1.0) + one + dv(1e-200), early)
    add("scale", "sc_amplitude", "AB", src(0.1, 0.0, 1.0, 0.0, 1e250) + one, early)
    add("scale", "sc_product_overflow", "AB", src(0.1, 0.0, 1e200, 0.0, 1e200) + one,
        (12.0, 13.0, 14.0, 15.0, 16.0))
    add("scale", "sc_start_decay", "AB", src(0.1, 1.0, 1.0, 800.0, 1e300) + one,
        (850.0, 900.0, 1000.0))
    add("scale", "sc_two_divisors", "AB",
        src(0.1, 0.0, 1.0, 0.0, 1.0) + dv(1e-200) + one + dv(1e-200), (12.0, 13.0, 14.0, 15.0))
    add("scale", "sc_big_divisor", "AB", src(0.1, 0.0, 1e300, 0.0, 1e300) + one + dv(1e300), early)
    add("scale", "sc_source_alone", "AB", src(1.0, 0.0, 1.0, 0.0, 1e250) + dv(1e-50),
        (700.0, 800.0, 1000.0))
    add("scale", "sc_impulse", "AB", one + dv(1e-250), (18.0, 20.0, 22.0, 380.0, 420.0, 460.0))
    add("scale", "sc_two_legs", "AB",
        src(0.5, 0.0, 1.0, 0.0, 1e240) + leg(1.0, 1000.0, 1.0, 0.0, 50.0) + leg(2.0, 500.0, 1.0, 0.0, 40.0),
        (20.0, 25.0, 30.0, 200.0))

    # ---- steep: several distinct steep legs, ahead of the front, at the
    # peak and far down both tails.
    add("steep", "st_3000_1000_2", "SB",
        src(1.0, 0.0, 1.0, 0.0, 1.0) + leg(1.0, 3000.0, 1.0, 0.0, 300.0)
        + leg(1.0, 1000.0, 1.0, 0.0, 50.0) + leg(1.0, 2.0, 1.0, 0.0, 2.0),
        (300.0, 340.0, 350.0, 352.0, 355.0, 360.0, 370.0, 394.0, 450.0, 600.0))
    add("steep", "st_3000_1000", "AB",
        src(1.0, 0.0, 1.0, 0.0, 1.0) + leg(1.0, 3000.0, 1.0, 0.0, 300.0)
        + leg(1.0, 1000.0, 1.0, 0.0, 50.0),
        (300.0, 340.0, 350.0, 352.0, 355.0, 370.0, 394.0, 450.0))
    four = (leg(1.0, 800.0, 1.0, 0.0, 20.0) + leg(2.0, 1500.0, 1.0, 0.0, 30.0)
            + leg(0.5, 1200.0, 1.0, 0.0, 10.0) + leg(1.5, 2500.0, 2.0, 0.0, 15.0))
    # arrival 20 + 15 + 20 + 20 = 75
    add("steep", "st_four", "SB", src(2.0, 0.0, 1.0, 0.0, 1.0) + four,
        (60.0, 70.0, 74.0, 75.0, 75.5, 76.0, 77.0, 78.0, 80.0, 90.0))
    add("steep", "st_four_fast_source", "SB", src(50.0, 0.0, 1.0, 0.0, 1.0) + four,
        (70.0, 74.0, 75.0, 75.5, 76.0, 78.0, 85.0))
    add("steep", "st_decay_mix", "SB",
        src(0.05, 0.0, 1.0, 0.0, 1.0) + leg(1.0, 5000.0, 1.0, 1e-3, 100.0)
        + leg(3.0, 400.0, 1.5, 0.0, 60.0) + leg(0.8, 3.0, 1.0, 0.0, 4.0),
        (100.0, 125.0, 130.0, 135.0, 150.0, 200.0, 400.0))

    # ---- tail: far below the peak (1e-200 and lower) after the front.
    add("tail", "tl_source_leg", "AB", src(1.0, 0.0, 1.0, 0.0, 1.0) + leg(1.0, 10.0, 1.0, 0.0, 10.0),
        (300.0, 450.0, 600.0))
    add("tail", "tl_impulse_steep", "AB", leg(1.0, 1000.0, 1.0, 0.0, 100.0),
        (130.0, 140.0, 150.0))
    add("tail", "tl_two_legs", "AB",
        src(2.0, 0.0, 1.0, 0.0, 1.0) + leg(1.0, 100.0, 1.0, 0.0, 30.0) + leg(2.0, 50.0, 1.0, 0.0, 20.0),
        (250.0, 350.0, 450.0))
    add("tail", "tl_steep_pair", "AB",
        src(1.0, 0.0, 1.0, 0.0, 1.0) + leg(1.0, 2000.0, 1.0, 0.0, 100.0) + leg(1.0, 500.0, 1.0, 0.0, 20.0),
        (200.0, 260.0, 330.0))
    add("tail", "tl_early", "AB", src(0.01, 0.0, 1.0, 0.0, 1.0) + leg(1.0, 200.0, 1.0, 0.0, 100.0),
        (20.0, 30.0, 40.0))

    # ---- storage_tail: the storage legs' late tails.
    D = sto.D_1E10
    add("storage_tail", "sx_exchange", "ST",
        src(0.1, 0.0, 1.0, 0.0, 1.0) + sto.exchange(10.0, 1.0, 1.0, 0.0, 100.0, 0.1, 1.0),
        (100.0, 200.0, 400.0, 800.0))
    add("storage_tail", "sx_exchange_decay", "ST",
        src(0.05, 0.0, 1.0, 0.0, 1.0) + sto.exchange(10.0, 1.0, 1.0, 0.01, 100.0, 1.0, 2.0),
        (100.0, 300.0, 1000.0, 3000.0))
    add("storage_tail", "sm_unlimited", "ST",
        src(0.05, 0.0, 1.0, 0.0, 1.0) + sto.matrix(10.0, 1.0, 1.0, 0.01, 100.0, 1e-3, 0.01, 10 * D, 2.0, 0.0),
        (3000.0, 1e4, 3e4))
    add("storage_tail", "sm_finite", "ST",
        src(0.05, 0.0, 1.0, 0.0, 1.0) + sto.matrix(10.0, 1.0, 1.0, 0.01, 100.0, 1e-3, 0.01, 10 * D, 2.0, 0.1),
        (300.0, 1000.0, 3000.0, 1e4))
    return out


def tasks():
    out = []
    for fam, name, methods, pl, times in cases():
        for i, t in enumerate(times):
            out.append((fam, "%s_%d" % (name, i), methods, t, pl))
    return out


def agree(a, b):
    with mp.workdps(60):
        return abs(a - b) <= max(REL_AGREE * max(abs(a), abs(b)), ABS_AGREE)


def pair_AB(t, pl):
    dps = ref.BASE_DPS
    for _ in range(4):
        with mp.workdps(dps):
            a, pa = ref.value_A(pl, t)
            b, pb = ref.value_B(pl, t, dps)
            need = max(ref.cancellation_digits(a, pa), ref.cancellation_digits(b, pb))
            if need > 0 and dps - need < 30:
                dps = need + 40
                continue
            if agree(a, b):
                return a, b
            dps += 25
    return a, b


def pair_SB(t, pl):
    ch = sto.Chain(pl)
    tau = mpf(t) - mpf(ch.t0())
    a, dps, lost = sto.value_saddle(ch, tau)
    for extra in (0, 25, 50):
        with mp.workdps(dps + extra):
            b, _ = ref.value_B(pl, t, dps + extra)
        if agree(a, b):
            return a, b
    # method B's contour (one leg's steepest-descent path) can fail far down
    # a tail of several distinct legs: the fixed Talbot contour instead
    return pair_ST(t, pl)


def pair_ST(t, pl):
    ch = sto.Chain(pl)
    tau = mpf(t) - mpf(ch.t0())
    a, dps, lost = sto.value_saddle(ch, tau)
    degree = sto.talbot_degree(a)
    for _ in range(3):
        b = sto.value_talbot(ch, tau, degree)
        if agree(a, b):
            break
        degree = int(degree * 1.5)
    return a, b


def compute_row(task):
    fam, label, methods, t, pl = task
    start = _time.time()
    a, b = {"AB": pair_AB, "SB": pair_SB, "ST": pair_ST}[methods](t, pl)
    if not agree(a, b):
        # not written: a value is stored only where two methods agree
        print("%s: methods disagree: %s vs %s" % (label, mp.nstr(a, 30), mp.nstr(b, 30)), flush=True)
        return dict(label=label, value=None, rel=mpf(1), secs=_time.time() - start)
    if a < 0:
        raise RuntimeError("%s: negative value %s" % (label, a))
    with mp.workdps(60):
        rel = abs(a - b) / abs(a) if a != 0 else mpf(0)
    return dict(label=label, value=a, rel=rel, secs=_time.time() - start)


def fmt_value(v):
    if v == 0:
        return "0"
    with mp.workdps(DIGITS_OUT + 10):
        return mp.nstr(v, DIGITS_OUT, min_fixed=1, max_fixed=0, strip_zeros=False)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--jobs", type=int, default=min(15, os.cpu_count() or 1))
    ap.add_argument("--out", default=os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                  "edge_reference_values.csv"))
    ap.add_argument("--only", default=None, help="label prefix (no file written)")
    args = ap.parse_args()
    ts = tasks()
    if args.only:
        ts = [x for x in ts if x[1].startswith(args.only)]
    labels = [x[1] for x in ts]
    assert len(labels) == len(set(labels)), "labels must be unique"
    begin = _time.time()
    res = {}
    with multiprocessing.Pool(args.jobs) as pool:
        for r in pool.imap_unordered(compute_row, ts):
            res[r["label"]] = r
            if r["value"] is None:
                continue
            print("%-26s %-34s rel %.1e %6.1fs" % (r["label"], fmt_value(r["value"]),
                                                 float(r["rel"]), r["secs"]), flush=True)
    dropped = [r["label"] for r in res.values() if r["value"] is None]
    print("dropped (no two methods agree): %s" % (" ".join(sorted(dropped)) or "none"))
    worst = max((r for r in res.values() if r["value"] is not None), key=lambda r: r["rel"])
    print("worst relative disagreement between the methods: %.2e (%s)"
          % (float(worst["rel"]), worst["label"]))
    print("time %.0f s" % (_time.time() - begin))
    if args.only:
        return
    lines = ["family,label,time,value,path_list"]
    for fam, label, methods, t, pl in ts:
        v = res[label]["value"]
        if v is None:
            continue
        if methods == "ST" and v != 0 and abs(v) < sto.FLOOR:
            continue
        lines.append("%s,%s,%r,%s,%s" % (fam, label, t, fmt_value(v), " ".join(repr(x) for x in pl)))
    with open(args.out, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("wrote %d rows to %s" % (len(lines) - 1, args.out))


if __name__ == "__main__":
    main()
