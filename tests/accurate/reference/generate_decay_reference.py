#!/usr/bin/python3
"""Independent high-precision reference values for decay chains (parent and
daughters through the legs) of the velk accurate engine.

Run:  /usr/bin/python3 generate_decay_reference.py [--jobs N] [--out FILE]

Writes decay_reference_values.csv (next to this file): header
    family,label,time,member,value,path_list
one row per (chain, time, member).  time and the path-list elements are
Python repr() of doubles, treated as exact binary doubles (mpf(float));
member counts from 0; value is the exact outflow of that member (the
meaning in include/velk.h, "Decay chains") with 32 significant digits, or 0
at or before the start.

Meaning of a decay chain (include/velk.h):
  source [-103, 5+4N, N, t0, a, (lam_n, M_n, k_n, f_n) * N]: before t0
      dM/dt = -Lam M (Lam lower bidiagonal: lam_n on the diagonal,
      -f_n lam_n below it), from t0 on dM/dt = -(Lam + K) M, K = diag(k_n);
      member n is released at a k_n M_n(t);
  leg [103, 5+N, v, alpha, L, R_1..R_N]: outflow g(Q) inflow in the Laplace
      domain, Q lower bidiagonal with q_n = R_n (s + lam_n) on the diagonal
      and -f_n R_n lam_n below it, g(q) = exp(P (1 - sqrt(1 + w q))),
      P = L/(2 alpha), w = 4 alpha/v;
  divisor [d<0, 3, d]: divides every member.

Every value is computed by two independent methods which must agree to
1e-30 relative (or 1e-300 absolute), else the script stops:

 A  the transform by the eigen expansion of the leg: an inflow of member j
    alone gives member m >= j as sum_k a_mk exp(r_k L), a_jj = 1,
    a_mk = f_{m-1} R_{m-1} lam_{m-1} a_{m-1,k}/(q_m - q_k), a_mm =
    -sum_{k<m} a_mk, r_k = (1 - sqrt(1 + w q_k))/(2 alpha); the source by
    the same expansion of its rational transform (poles -(lam_n + k_n)) and
    Bateman's sum for the inventories at t0.  Only where the q_n (and the
    lam_n + k_n, the lam_n) are distinct; the working precision is raised
    until the expansion's cancellation leaves 50 digits.  Inverted on a
    parabolic Bromwich contour s(y) = sigma + i y - beta y^2 through the real
    saddle point sigma of F(x) e^{x tau}, beta = phi''(sigma)/(2 tau), by
    mp.quad split at multiples of the Gaussian width.
 B  the transform by matrix functions: M(t0) = expm(-t0 Lam) M(0), the
    source's transform by solving (s + Lam + K) Mhat = M(t0), each leg as
    expm(P (I - sqrt(I + w Q))) (mpmath's expm; the principal square root
    of the triangular matrix by the Bjorck-Hammarling recurrence; both hold
    where q_n coincide); inverted on the same parabola as A (Talbot's
    contour, tried first, loses digits at steep fronts).
 C  where every leg has equal retardations for all members and the legs
    share v and alpha (merged into one of the summed length), the time
    domain: the members cross with one travel-time density
    p(x) = L sqrt(R)/(2 sqrt(pi K x^3)) exp(-(R L - v x)^2/(4 K R x)),
    K = alpha v, and decay on the way as expm(-Lam x), so
    c(tau) = int_0^tau p(x) expm(-Lam x) r(tau - x) dx with the release
    r(t) = a K_diag expm(-(Lam + K) t) M(t0); by mp.quad.  Used in place of
    A where A does not apply (coinciding q_n), in addition elsewhere.
"""

import argparse
import multiprocessing
import os
import time as _time

from mpmath import mp, mpf, mpc, matrix

DPS = 50
AGREE = mpf(10) ** -30
ABS_AGREE = mpf(10) ** -300


# ----------------------------------------------------------------- the chain
class Chain:
    def __init__(self, plist):
        p = [mpf(x) for x in plist]
        if plist[0] != -103:
            raise ValueError("a decay chain starts with its source")
        n = int(plist[2])
        self.n = n
        self.t0, self.a = p[3], p[4]
        self.lam, self.M, self.k, self.f = [], [], [], []
        for i in range(n):
            lam, M, k, f = p[5 + 4 * i: 9 + 4 * i]
            self.lam.append(lam); self.M.append(M); self.k.append(k); self.f.append(f)
        self.legs = []
        self.div = mpf(1)
        i = 5 + 4 * n
        while i < len(plist):
            kind, ln = plist[i], int(plist[i + 1])
            r = p[i:i + ln]
            if kind == 103:
                self.legs.append((r[2], r[3], r[4], r[5:5 + n]))
            elif kind < 0:
                self.div *= r[2]
            else:
                raise ValueError("unknown record")
            i += ln
        if i != len(plist):
            raise ValueError("record lengths do not walk the list")

    # decay matrix Lam and release matrix Lam + K
    def lam_matrix(self, extra=None):
        A = matrix(self.n, self.n)
        for i in range(self.n):
            A[i, i] = self.lam[i] + (extra[i] if extra else 0)
            if i > 0:
                A[i, i - 1] = -self.f[i - 1] * self.lam[i - 1]
        return A

    def start_inventory_expm(self):
        E = mp.expm(-self.t0 * self.lam_matrix()) if self.t0 != 0 else mp.eye(self.n)
        return E * matrix(self.M)

    def singularities(self, member):
        xs = []
        for j in range(member + 1):
            if self.lam[j] + self.k[j] > 0:
                xs.append(-(self.lam[j] + self.k[j]))
            for (v, al, L, R) in self.legs:
                xs.append(-self.lam[j] - v / (4 * al * R[j]))
        return max(xs)


# ------------------------------------------------------- A: eigen expansion
def bidiagonal_eigen_apply(nodes, couplings, values, x):
    """y = f(A) x for A lower bidiagonal (diagonal nodes, A[i+1,i] =
    -couplings[i]) by its eigenvectors: y_m = sum_j x_j sum_k a_mk f(z_k)."""
    n = len(nodes)
    y = [mpf(0)] * n
    for j in range(n):
        a = {j: mpf(1)}
        y[j] += x[j] * values[j]
        row = {j: mpf(1)}
        for m in range(j + 1, n):
            new = {}
            for kk, c in row.items():
                new[kk] = couplings[m - 1] * c / (nodes[m] - nodes[kk])
            new[m] = -sum(new.values())
            row = new
            y[m] += x[j] * sum(c * values[kk] for kk, c in row.items())
    return y


def transform_A(ch, s, count):
    # inventories at t0: Bateman's sum (the eigen expansion of exp(-t0 Lam))
    M0 = bidiagonal_eigen_apply(ch.lam[:count], [ch.f[i] * ch.lam[i] for i in range(count)],
                                [mp.exp(-ch.t0 * l) for l in ch.lam[:count]], ch.M[:count])
    # release transform: (s + Lam + K)^-1 M0 is f(A) with f(z) = 1/(s + z)
    poles = [ch.lam[i] + ch.k[i] for i in range(count)]
    Mhat = bidiagonal_eigen_apply(poles, [ch.f[i] * ch.lam[i] for i in range(count)],
                                  [1 / (s + p) for p in poles], M0)
    x = [ch.a * ch.k[i] * Mhat[i] for i in range(count)]
    for (v, al, L, R) in ch.legs:
        q = [R[i] * (s + ch.lam[i]) for i in range(count)]
        g = [mp.exp(L / (2 * al) * (1 - mp.sqrt(1 + 4 * al * qi / v))) for qi in q]
        x = bidiagonal_eigen_apply(q, [ch.f[i] * R[i] * ch.lam[i] for i in range(count)], g, x)
    return [xi / ch.div for xi in x]


def distinct(ch, count):
    def sep(vals):
        return all(abs(vals[i] - vals[j]) > mpf(10) ** -40 * (abs(vals[i]) + abs(vals[j]) + 1)
                   for i in range(len(vals)) for j in range(i))
    ok = sep(ch.lam[:count]) and sep([ch.lam[i] + ch.k[i] for i in range(count)])
    for (v, al, L, R) in ch.legs:
        # q_m - q_k = (R_m - R_k) s + (R_m lam_m - R_k lam_k): never 0 off the
        # real axis when the R differ; on it the contour crosses once
        for i in range(count):
            for j in range(i):
                if R[i] == R[j] and ch.lam[i] == ch.lam[j]:
                    ok = False
    return ok


def saddle(F, tau, smin):
    """Minimum of log F(x) + x tau on (smin, inf) by bisection of its
    derivative (mp.diff) in z = log(x - smin)."""
    scale = max(abs(smin), 1 / tau)

    def d1(z):
        x = smin + mp.exp(z)
        return mp.diff(lambda u: mp.log(F(u)), x) + tau
    lo, hi = mp.log(scale) - 60, mp.log(scale) + 60
    if d1(hi) <= 0 or d1(lo) >= 0:
        raise RuntimeError("no saddle bracket")
    for _ in range(200):
        mid = (lo + hi) / 2
        if d1(mid) < 0:
            lo = mid
        else:
            hi = mid
        if hi - lo < mpf(10) ** -8:
            break
    sigma = smin + mp.exp((lo + hi) / 2)
    d2 = mp.diff(lambda u: mp.log(F(u)), sigma, 2)
    return sigma, d2


def invert_parabola(F, tau, smin):
    sigma, d2 = saddle(F, tau, smin)
    beta = d2 / (2 * tau)
    w = 1 / mp.sqrt(d2)
    norm = abs(F(sigma)) * mp.exp(sigma * tau)

    def G(y):
        s = mpc(sigma - beta * y * y, y)
        return mp.im(F(s) * mp.exp(s * tau) * mpc(-2 * beta * y, 1)) / norm
    pts = [mpf(0)] + [w * m for m in (0.25, 0.5, 1, 1.5, 2, 3, 4, 6, 8, 12, 16, 24, 32, 64)] + [mp.inf]
    return mp.quad(G, pts) * norm / mp.pi


def value_A(ch, member, tau):
    def F(s):
        with mp.workdps(mp.dps * 3):  # the expansion's cancellation
            return +transform_A(ch, s, member + 1)[member]
    return invert_parabola(F, tau, ch.singularities(member))


# ------------------------------------------------------ B: matrix functions
def triangular_sqrt(T):
    """The principal square root of a lower triangular matrix by the
    Bjorck-Hammarling recurrence: U_ii = sqrt(T_ii), U_ij = (T_ij -
    sum_{j<k<i} U_ik U_kj) / (U_ii + U_jj); the denominators, sums of
    principal roots, never vanish (mp.sqrtm's iteration strays from the
    principal branch where eigenvalues lie near the negative axis)."""
    n = T.rows
    U = matrix(n, n)
    for i in range(n):
        U[i, i] = mp.sqrt(T[i, i])
    for d in range(1, n):
        for j in range(n - d):
            i = j + d
            U[i, j] = (T[i, j] - mp.fsum(U[i, k] * U[k, j] for k in range(j + 1, i))) / (U[i, i] + U[j, j])
    return U


def transform_B(ch, s, count, M0):
    n = count
    A = matrix(n, n)
    for i in range(n):
        A[i, i] = s + ch.lam[i] + ch.k[i]
        if i > 0:
            A[i, i - 1] = -ch.f[i - 1] * ch.lam[i - 1]
    Mhat = mp.lu_solve(A, matrix([M0[i] for i in range(n)]))
    x = matrix([ch.a * ch.k[i] * Mhat[i] for i in range(n)])
    for (v, al, L, R) in ch.legs:
        Q = matrix(n, n)
        for i in range(n):
            Q[i, i] = R[i] * (s + ch.lam[i])
            if i > 0:
                Q[i, i - 1] = -ch.f[i - 1] * R[i - 1] * ch.lam[i - 1]
        root = triangular_sqrt(mp.eye(n) + (4 * al / v) * Q)
        x = mp.expm((L / (2 * al)) * (mp.eye(n) - root)) * x
    return [x[i] / ch.div for i in range(n)]


def value_B(ch, member, tau):
    M0 = ch.start_inventory_expm()
    return invert_parabola(lambda s: transform_B(ch, s, member + 1, M0)[member], tau,
                           ch.singularities(member))


# ------------------------------------------------------- C: time domain
def time_domain_applies(ch):
    if not ch.legs:
        return False
    v0, al0 = ch.legs[0][0], ch.legs[0][1]
    R0 = ch.legs[0][3][0]
    return all(v == v0 and al == al0 and all(r == R0 for r in R) for (v, al, L, R) in ch.legs)


def value_C(ch, member, tau):
    v, al = ch.legs[0][0], ch.legs[0][1]
    R = ch.legs[0][3][0]
    L = sum(leg[2] for leg in ch.legs)
    K = al * v
    M0 = ch.start_inventory_expm()
    n = member + 1
    lam = ch.lam_matrix()
    rel = ch.lam_matrix(ch.k)

    def p(x):
        return L * mp.sqrt(R) / (2 * mp.sqrt(mp.pi * K * x ** 3)) * mp.exp(-(R * L - v * x) ** 2 / (4 * K * R * x))

    def integrand(x):
        if x <= 0 or x >= tau:
            return mpf(0)
        released = mp.expm(-rel * (tau - x)) * M0
        r = matrix([ch.a * ch.k[i] * released[i] for i in range(ch.n)])
        c = mp.expm(-lam * x) * r
        return p(x) * c[member]
    arrival = R * L / v
    width = mp.sqrt(2 * K * R * arrival) / v * R if arrival > 0 else tau
    marks = sorted(set([mpf(0), tau] + [m for m in
                    (arrival - 8 * width, arrival - 4 * width, arrival - 2 * width, arrival - width,
                     arrival, arrival + width, arrival + 2 * width, arrival + 4 * width,
                     arrival + 8 * width, arrival + 16 * width) if 0 < m < tau]))
    return mp.quad(integrand, marks) / ch.div


# ------------------------------------------------------------- agreement
def compute_row(args):
    """The row at DPS digits, raised until the methods agree."""
    started = _time.time()
    for attempt in range(3):
        try:
            row = compute_row_at(args, DPS + 30 * attempt)
            return row[:7] + (_time.time() - started,)
        except ArithmeticError:
            if attempt == 2:
                raise


def compute_row_at(args, dps):
    family, label, t, member, plist = args
    started = _time.time()
    with mp.workdps(dps):
        ch = Chain(plist)
        tau = mpf(t) - ch.t0
        if tau <= 0:
            return (family, label, t, member, "0", plist, 0.0, 0.0)
        values = {}
        if distinct(ch, member + 1):
            values["A"] = value_A(ch, member, tau)
        values["B"] = value_B(ch, member, tau)
        if time_domain_applies(ch):
            values["C"] = value_C(ch, member, tau)
        if len(values) < 2:
            raise RuntimeError("one method only for %s" % label)
        names = sorted(values)
        ref = values[names[0]]
        worst = mpf(0)
        for name in names[1:]:
            diff = abs(values[name] - ref)
            rel = diff / abs(ref) if ref != 0 else mpf(1)
            if not (rel <= AGREE or diff <= ABS_AGREE):
                raise ArithmeticError("methods disagree: %s t=%r member %d %s" % (
                    label, t, member, {k: mp.nstr(x, 35) for k, x in values.items()}))
            worst = max(worst, rel)
        if ref < 0:
            raise RuntimeError("negative value %s" % label)
        s = mp.nstr(ref, 32, min_fixed=1, max_fixed=0, strip_zeros=False)
        return (family, label, t, member, s, plist, float(worst), _time.time() - started)


def fmt(x):
    return repr(float(x))


def source(t0, a, members):
    out = [-103.0, 5.0 + 4 * len(members), float(len(members)), t0, a]
    for (lam, M, k, f) in members:
        out += [lam, M, k, f]
    return out


def leg(v, al, L, R):
    return [103.0, 5.0 + len(R), v, al, L] + list(R)


def dv(d):
    return [-1.0, 3.0, d]


def build_rows():
    rows = []

    def add(family, label, plist, times):
        n = int(plist[2])
        for i, t in enumerate(times):
            for m in range(n):
                rows.append((family, "%s_%d" % (label, i), t, m, plist))

    # U-234 -> Th-230 -> Ra-226 (per year), distinct retardations
    uthra = [(2.82e-6, 1.0, 1e-4, 1.0), (9.2e-6, 0.0, 1e-5, 1.0), (4.33e-4, 0.0, 1e-3, 1.0)]
    add("distinct", "uthra", source(0.0, 1.0, uthra) + leg(1.0, 10.0, 500.0, [2.0, 50.0, 5.0]),
        [200.0, 1000.0, 5000.0, 30000.0])
    # equal retardations: also the time-domain check
    add("equal_r", "eq3", source(0.0, 1.0, [(1e-3, 2.0, 2e-3, 1.0), (5e-3, 0.5, 1e-3, 1.0),
                                           (2e-2, 0.0, 4e-3, 1.0)]) + leg(2.0, 5.0, 200.0, [3.0] * 3),
        [100.0, 300.0, 600.0, 2000.0])
    # nearly equal decay constants (and equal R): q_1 - q_2 tiny
    add("near_equal", "near2", source(0.0, 1.0, [(1e-3, 1.0, 1e-3, 1.0), (1e-3 * (1 + 1e-9), 0.0, 2e-3, 1.0)])
        + leg(1.0, 2.0, 100.0, [4.0, 4.0]), [200.0, 400.0, 1500.0])
    # exactly equal decay constants and retardations: the confluent limit
    add("near_equal", "equal2", source(0.0, 1.0, [(1e-3, 1.0, 1e-3, 1.0), (1e-3, 0.0, 2e-3, 1.0)])
        + leg(1.0, 2.0, 100.0, [4.0, 4.0]), [200.0, 400.0, 1500.0])
    # the ends of a run equal, a member between them far off
    add("near_equal", "ends3", source(0.0, 1.0, [(1e-3, 1.0, 1e-3, 1.0), (5e-2, 0.0, 1e-2, 1.0),
                                                (1e-3 * (1 + 1e-10), 0.0, 3e-3, 1.0)])
        + leg(1.0, 2.0, 100.0, [4.0, 1.5, 4.0]), [150.0, 400.0, 1500.0])
    # a short-lived daughter in equilibrium with its parent
    add("short_lived", "short2", source(0.0, 1.0, [(1e-5, 1.0, 1e-4, 1.0), (2.0, 0.0, 0.5, 1.0)])
        + leg(1.0, 1.0, 50.0, [1.0, 3.0]), [30.0, 50.0, 80.0, 400.0])
    # a steep leg (Peclet 1000) and two members
    add("steep", "steep2", source(0.0, 1.0, [(1e-3, 1.0, 5e-2, 1.0), (1e-2, 0.0, 5e-2, 1.0)])
        + leg(1.0, 0.1, 200.0, [1.0, 1.2]), [195.0, 200.0, 205.0, 245.0])
    # a delayed start: ingrowth before the release
    add("delayed", "late3", source(500.0, 2.0, [(2e-3, 1.0, 1e-2, 1.0), (1e-3, 0.2, 1e-2, 0.5),
                                                (5e-3, 0.0, 1e-2, 1.0)])
        + leg(1.0, 3.0, 60.0, [1.0, 2.0, 1.5]), [400.0, 520.0, 600.0, 900.0])
    # q_0 - q_1 = (R_0 - R_1) s + R_0 lam_0 - R_1 lam_1 vanishes at s = 0.008,
    # right of every singularity, where contours cross
    add("crossing", "cross2", source(0.0, 1.0, [(1e-2, 1.0, 1e-2, 1.0), (1e-3, 0.0, 5e-3, 1.0)])
        + leg(1.0, 1.0, 20.0, [1.0, 2.0]), [15.0, 40.0, 125.0, 400.0])
    # five members, two legs, a divisor
    five = [(1e-4, 1.0, 1e-3, 1.0), (3e-3, 0.0, 2e-3, 1.0), (1e-2, 0.0, 1e-3, 1.0),
            (5e-4, 0.1, 4e-3, 1.0), (2e-2, 0.0, 1e-3, 1.0)]
    add("five", "five2legs", source(0.0, 1.0, five) + leg(1.0, 4.0, 80.0, [1.0, 2.0, 1.5, 3.0, 1.2])
        + dv(4.0) + leg(2.0, 1.0, 30.0, [2.0, 1.0, 1.0, 2.5, 1.5]), [80.0, 200.0, 600.0])
    return rows


def write_csv(path, results):
    with open(path, "w", newline="") as f:
        f.write("family,label,time,member,value,path_list\n")
        for (family, label, t, member, s, plist, rel, dt) in results:
            f.write("%s,%s,%s,%d,%s,%s\n" % (family, label, fmt(t), member, s,
                                            " ".join(fmt(x) for x in plist)))


def main():
    ap = argparse.ArgumentParser()
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--out", default=os.path.join(here, "decay_reference_values.csv"))
    ap.add_argument("--jobs", type=int, default=os.cpu_count())
    ap.add_argument("--labels", default="")
    args = ap.parse_args()
    rows = build_rows()
    if args.labels:
        keep = set(args.labels.split(","))
        rows = [r for r in rows if r[1].rsplit("_", 1)[0] in keep]
    started = _time.time()
    with multiprocessing.Pool(args.jobs) as pool:
        results = pool.map(compute_row, rows, chunksize=1)
    write_csv(args.out, results)
    worst = max(results, key=lambda r: r[6])
    slow = max(results, key=lambda r: r[7])
    print("rows %d, worst agreement %.3g (%s), slowest %s %.1f s, %.1f s wall"
          % (len(results), worst[6], worst[1], slow[1], slow[7], _time.time() - started))


if __name__ == "__main__":
    main()
