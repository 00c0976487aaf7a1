#!/usr/bin/python3
"""Independent high-precision derivatives of decay-chain members (include/
velk.h, velk_evaluate_decay_chain_gradient) with respect to every element
of the path list and to time.

Run:  /usr/bin/python3 generate_decay_gradient_reference.py [--jobs N] [--out FILE]

Writes decay_gradient_reference_values.csv (next to this file): header
    label,time,member,element,derivative,path_list
one row per (chain, time, member, element); element -1 is time.  time and
the path-list elements are Python repr() of doubles, treated as exact
binary doubles; member and element count from 0; derivative has 25
significant digits.  Elements that are no parameter (kind codes, lengths,
the member count) are not listed: their derivative is 0 by definition.

The chain's meaning and its member transforms are those of
generate_decay_reference.py: A (the eigen expansion, at twice the digits
for its cancellation) on every node, checked against B (matrix functions)
at the saddle and two nodes along the contour to 1e-20 relative; where the
q_n coincide (equal decay constants and retardations), B on every node.

Method: the member's transform F is inverted on a parabola
s(y) = sigma + i y - beta y^2 through the real saddle point sigma of
F(x) e^{x tau} (tau = t - t0), beta = phi''(sigma)/(2 tau), by the
trapezoidal rule in y, which converges geometrically for such an analytic,
Gaussian-damped integrand.  The derivative with respect to a parameter p is
the inverse of dF/dp on the same nodes; dF/dp at each node is a
fourth-order central difference in p of the closed-form transform at 40
digits (step 1e-10 of p's scale), which must agree with the second-order
one to 1e-14 relative.  d/dt is the inverse of s F; d/dt0 is the inverse of
dF/dt0 (through the inventories at t0) minus d/dt.  Each sum is taken with
step h and h/2, summed until the terms fall quiet, and must agree to 1e-20 relative (of the largest of the
member's derivative, its value and 1e-280), else the step is halved.
"""

import argparse
import multiprocessing
import os
import sys
import time as _time

from mpmath import mp, mpf, mpc

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generate_decay_reference as decay  # noqa: E402

DPS = 40
STEP = mpf(10) ** -10
STEP_AGREE = mpf(10) ** -14
SUM_AGREE = mpf(10) ** -20
QUIET = mpf(10) ** -36
QUIET_RUN = 4
MAX_NODES = 200000


def parameters(plist):
    """(element, scale kind) for every parameter element of the list."""
    n = int(plist[2])
    out = [(3, "time"), (4, "plain")]
    for i in range(n):
        base = 5 + 4 * i
        out += [(base, "rate"), (base + 1, "plain"), (base + 2, "rate"), (base + 3, "plain")]
    i = 5 + 4 * n
    while i < len(plist):
        if plist[i] == 103:
            out += [(i + 2, "plain"), (i + 3, "plain"), (i + 4, "plain")]
            out += [(i + 5 + j, "plain") for j in range(n)]
        else:
            out.append((i + 2, "plain"))
        i += int(plist[i + 1])
    return out


def member_transform(ch, member):
    """A: the eigen expansion, at twice the digits for its cancellation."""
    def F(s):
        with mp.workdps(2 * mp.dps):
            return +decay.transform_A(ch, s, member + 1)[member]
    return F


def member_transform_B(ch, member):
    """B: matrix functions."""
    M0 = ch.start_inventory_expm()
    return lambda s: decay.transform_B(ch, s, member + 1, M0)[member]


def member_transform_any(ch, member):
    """A where the q_n are distinct, else B (which holds where they coincide)."""
    return (member_transform if decay.distinct(ch, member + 1) else member_transform_B)(ch, member)


def compute_rows(args):
    label, t, member, plist = args
    started = _time.time()
    with mp.workdps(DPS):
        ch = decay.Chain(plist)
        tau = mpf(t) - ch.t0
        F = member_transform_any(ch, member)
        sigma, d2 = decay.saddle(F, tau, ch.singularities(member))
        beta = d2 / (2 * tau)
        width = 1 / mp.sqrt(d2)

        # The transforms of every changed chain, two steps each side.
        changed, changed_B = {}, {}
        for element, kind in parameters(plist):
            base = mpf(plist[element])
            scale = abs(base) if base != 0 else (tau if kind == "time" else 1 / tau if kind == "rate" else mpf(1))
            h = STEP * scale
            row, row_B = [], []
            for k in (-2, -1, 1, 2):
                p = [mpf(x) for x in plist]
                p[element] = base + k * h
                row.append(member_transform_any(decay.Chain(p), member))
                row_B.append(member_transform_B(decay.Chain(p), member))
            changed[element] = (h, row)
            changed_B[element] = (h, row_B)

        def derivative_transforms(s, f, table=changed):
            """{element: dF/dp at s}, -1: s F(s); f = F(s)."""
            out = {-1: s * f}
            for element, (h, (m2, m1, p1, p2)) in table.items():
                f_m2, f_m1, f_p1, f_p2 = m2(s), m1(s), p1(s), p2(s)
                second = (f_p1 - f_m1) / (2 * h)
                fourth = (8 * (f_p1 - f_m1) - (f_p2 - f_m2)) / (12 * h)
                size = max(abs(fourth), abs(f) * mpf(10) ** -30)
                if abs(fourth - second) > STEP_AGREE * size + mpf(10) ** -300:
                    raise ArithmeticError("transform differences disagree: %s element %d" % (label, element))
                out[element] = fourth
            return out

        def integrand(y):
            s = mpc(sigma - beta * y * y, y)
            factor = mp.exp(s * tau) * mpc(1, 2 * beta * y)
            f = F(s)
            return {e: mp.re(d * factor) for e, d in derivative_transforms(s, f).items()}, \
                mp.re(f * factor)

        # A against B at the saddle and two nodes along the parabola.
        for y in (0, width, 4 * width):
            s = mpc(sigma - beta * y * y, y)
            a = derivative_transforms(s, F(s))
            b = derivative_transforms(s, member_transform_B(ch, member)(s), changed_B)
            size = max(abs(x) for x in a.values())
            for e in a:
                if abs(a[e] - b[e]) > mpf(10) ** -20 * size:
                    raise ArithmeticError("A and B disagree: %s element %d" % (label, e))

        reach = mp.sqrt(160) * width
        step = width / 4
        nodes = {}  # by y: the finer sums reuse the coarser nodes

        def node(y):
            if y not in nodes:
                nodes[y] = integrand(y)
            return nodes[y]

        def trapezoid(h):
            """The sum until every integrand has fallen below QUIET of its
            largest term for QUIET_RUN nodes, past the Gaussian's reach."""
            sums, value, largest = {}, mpf(0), {}
            quiet, k = 0, 0
            while True:
                d, v = node(k * h)
                w = mpf(0.5) if k == 0 else mpf(1)
                value += w * v
                calm = True
                for e, x in list(d.items()) + [("value", v)]:
                    largest[e] = max(largest.get(e, mpf(0)), abs(x))
                    calm = calm and abs(x) <= QUIET * largest[e]
                    if e != "value":
                        sums[e] = sums.get(e, mpf(0)) + w * x
                quiet = quiet + 1 if calm else 0
                k += 1
                if (k * h >= reach and quiet >= QUIET_RUN) or k > MAX_NODES:
                    break
            if k > MAX_NODES:
                raise ArithmeticError("the integrand does not fall: %s" % label)
            return {e: x * h / mp.pi for e, x in sums.items()}, value * h / mp.pi

        coarse, coarse_value = trapezoid(step)
        for _ in range(4):
            fine, value = trapezoid(step / 2)
            worst = max(abs(fine[e] - coarse[e]) / max(abs(fine[e]), abs(value), mpf(10) ** -280)
                        for e in fine)
            if worst <= SUM_AGREE:
                break
            step /= 2
            coarse, coarse_value = fine, value
        else:
            raise ArithmeticError("the trapezoidal sums do not settle: %s" % label)

        result = dict(fine)
        result[3] = fine[3] - fine[-1]  # d/dt0 = (through M(t0)) - d/dt
        rows = []
        for e in sorted(result):
            s = mp.nstr(result[e], 25, min_fixed=1, max_fixed=0, strip_zeros=False) if result[e] != 0 else "0"
            rows.append((label, t, member, e, s, plist))
        return rows, _time.time() - started


def build_rows():
    rows = []
    source, leg, dv = decay.source, decay.leg, decay.dv

    def add(label, plist, times):
        n = int(plist[2])
        for t in times:
            for m in range(n):
                rows.append((label, t, m, plist))

    # three members, distinct decay constants and retardations
    add("distinct3", source(0.0, 1.0, [(1e-3, 2.0, 2e-3, 1.0), (5e-3, 0.5, 1e-3, 1.0),
                                       (2e-2, 0.0, 4e-3, 1.0)]) + leg(2.0, 5.0, 200.0, [3.0, 2.0, 4.0]),
        [300.0, 900.0])
    # nearly equal decay constants and equal retardations: q_1 - q_2 tiny
    add("near2", source(0.0, 1.0, [(1e-3, 1.0, 1e-3, 1.0), (1e-3 * (1 + 1e-9), 0.0, 2e-3, 1.0)])
        + leg(1.0, 2.0, 100.0, [4.0, 4.0]), [400.0, 1500.0])
    # exactly equal decay constants and retardations: the confluent limit
    add("equal2", source(0.0, 1.0, [(1e-3, 1.0, 1e-3, 1.0), (1e-3, 0.0, 2e-3, 1.0)])
        + leg(1.0, 2.0, 100.0, [4.0, 4.0]), [400.0])
    # a steep leg (Peclet 1000)
    add("steep2", source(0.0, 1.0, [(1e-3, 1.0, 5e-2, 1.0), (1e-2, 0.0, 5e-2, 1.0)])
        + leg(1.0, 0.1, 200.0, [1.0, 1.2]), [200.0, 245.0])
    # a delayed start with ingrowth before it, a branching fraction
    add("late3", source(500.0, 2.0, [(2e-3, 1.0, 1e-2, 1.0), (1e-3, 0.2, 1e-2, 0.5),
                                     (5e-3, 0.0, 1e-2, 1.0)])
        + leg(1.0, 3.0, 60.0, [1.0, 2.0, 1.5]), [600.0, 900.0])
    # one member: the first-order source it is
    add("one1", source(40.0, 1.5, [(5e-4, 3.0, 2e-3, 1.0)]) + leg(1.0, 2.0, 50.0, [2.5]) + dv(4.0),
        [150.0])
    # four members, two legs and a divisor
    add("four2legs", source(0.0, 1.0, [(1e-4, 1.0, 1e-3, 1.0), (3e-3, 0.3, 2e-3, 1.0),
                                       (1e-2, 0.0, 1e-3, 1.0), (5e-4, 0.1, 4e-3, 1.0)])
        + leg(1.0, 4.0, 80.0, [1.0, 2.0, 1.5, 3.0]) + dv(4.0) + leg(2.0, 1.0, 30.0, [2.0, 1.0, 1.0, 2.5]),
        [250.0])
    return rows


def main():
    ap = argparse.ArgumentParser()
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--out", default=os.path.join(here, "decay_gradient_reference_values.csv"))
    ap.add_argument("--jobs", type=int, default=os.cpu_count())
    ap.add_argument("--labels", default="")
    args = ap.parse_args()
    rows = build_rows()
    if args.labels:
        keep = set(args.labels.split(","))
        rows = [r for r in rows if r[0] in keep]
    started = _time.time()
    with multiprocessing.Pool(args.jobs) as pool:
        results = pool.map(compute_rows, rows, chunksize=1)
    with open(args.out, "w", newline="") as f:
        f.write("label,time,member,element,derivative,path_list\n")
        for rows_, _ in results:
            for (label, t, member, e, s, plist) in rows_:
                f.write("%s,%s,%d,%d,%s,%s\n" % (label, decay.fmt(t), member, e, s,
                                                 " ".join(decay.fmt(x) for x in plist)))
    slow = max(r[1] for r in results)
    print("rows %d, slowest %.1f s, %.1f s wall" % (sum(len(r[0]) for r in results), slow,
                                                    _time.time() - started))


if __name__ == "__main__":
    main()
