#!/usr/bin/python3
"""Independent high-precision reference values for the velk accurate engine.

Run:  /usr/bin/python3 generate_reference.py [--jobs N] [--out FILE]
      /usr/bin/python3 generate_reference.py --check [--sample N]

Writes reference_values.csv (next to this file): header
    family,label,time,value,path_list
one row per (chain, time).  time and the path-list elements are Python
repr() of doubles; the generator treats every input as the exact binary
double (mpf(float)); value is the exact output of the chain (the inverse
Laplace transform of the product of the records' transfer functions, as
defined in include/velk.h) with 25 significant digits, or 0 when it is
exactly 0 (at or before the source's start time).

Meaning of a chain (include/velk.h):
  first-order source [0,7,k,lam,M,t0,a]: release a*M*exp(-lam*t0)*exp(-k(t-t0))
      for t > t0, transform a*M*exp(-lam*t0)*exp(-s*t0)/(s+k);
  solubility-limited source [-2,10,k,lam,M,t0,a,c1,c2,c3], X = c1*c2*c3:
      excess outlasts t0 (M - X*lam*t0 > X): a*X from t0 to
      td = t0 + (M - X - X*lam*t0)/(X*k), then a*X*exp(-k(t-td));
      excess gone before t0 (M > X, otherwise): td = (M-X)/(X*lam),
      a*X*exp(-lam*(t0-td))*exp(-k(t-t0)) from t0;
      no excess (M <= X): as a first-order source;
  divisor [d<0,3,d]: divides by d;
  leg [code>0,7,v,alpha,R,mu,L]: exp((L/(2alpha))(1-sqrt(1+4 alpha R (s+mu)/v))).
  No source record: the output is the impulse response of the legs.

Every source is written as a sum of "pieces" (amp, k, delay): a release
amp*exp(-k*(t-delay)) for t > delay.  Every value is computed by two
independent methods, which must agree to 16 significant digits (or to
1e-310 absolute); the script stops with an error otherwise:

 A  "time domain": closed forms, and real convolution integrals of them.
    - source alone: the release itself;
    - one leg, impulse: g(t) = L sqrt(R)/(2 sqrt(pi K t^3))
          * exp(-(R L - v t)^2/(4 K R t) - mu t),   K = alpha v
      (from L^-1[exp(-b sqrt(s+c))] = b/(2 sqrt(pi t^3)) exp(-b^2/4t - ct));
    - piece + one leg: the Ogata-Banks form with decay and source rate k,
          1/2 amp e^{-k tau} [e^{L(v-u)/2K} erfc((RL-u tau)/(2 sqrt(KR tau)))
                            + e^{L(v+u)/2K} erfc((RL+u tau)/(2 sqrt(KR tau)))]
      with u = v sqrt(1 + 4 K R (mu-k)/v^2) (complex when the radicand is
      negative; mpmath's complex erfc; the two terms are conjugate and the
      real part is taken).  Derivation: 1/(s+k) shifts to 1/s with mu-k as
      the leg's decay, then the classical step response.
    - two or three legs: mp.quad (tanh-sinh) of the convolution
      int_0^tau h(tau - x) g_last(x) dx, h being the closed form of the rest
      of the chain (the Ogata-Banks piece, or the impulse response); the
      integrals are split at the peaks and fronts of both factors and on a
      geometric grid.  Legs with the same v, alpha, R, mu are first merged
      into one leg of the summed length (their transforms' exponents add):
      the table's three-leg chains are built so, which keeps method A at one
      convolution.  Three distinct legs would take a nested mp.quad
      (g_23 = g_2 * g_3 inside; supported, but about 15 CPU minutes a row).
 B  "Laplace": numerical inversion of the product transfer function on a
    parabolic Bromwich contour s(y) = sigma + i y - beta y^2 through the
    real saddle point sigma of |F(s) e^{s tau}| (found by bisection of the
    analytic derivative to the right of all poles and branch points), with
    beta = phi''(sigma)/(2 tau): for one leg this is its exact steepest
    descent path, so there is no cancellation even for Peclet 1e4 far before
    the front or in tails 1e-250 below the peak (plain Talbot contours need
    thousands of digits there).  f = (1/pi) int_0^inf Im[F e^{s tau} s'] dy
    by mp.quad split at multiples of the Gaussian width.  The source's
    delay is applied as a time shift; pieces sharing a delay are summed as
    one rational transform (so a solubility source's late tail does not
    cancel).  This method uses only the transfer functions of velk.h, not
    any of the formulas of method A.

Working precision 45 digits (more when the pieces of a value cancel); the
reported value is method A's.
"""

import argparse
import csv
import math
import multiprocessing
import os
import random
import sys
import time as _time

from mpmath import mp, mpf, mpc

BASE_DPS = 45
REL_AGREE = mpf(10) ** -16
ABS_AGREE = mpf(10) ** -310


# ----------------------------------------------------------------- the chain
def parse_chain(plist):
    """Records of a path list (doubles) -> (pieces, legs, divisor)."""
    i = 0
    n = len(plist)
    recs = []
    while i < n:
        kind = plist[i]
        ln = int(plist[i + 1])
        recs.append((kind, plist[i:i + ln]))
        i += ln
    if i != n:
        raise ValueError("record lengths do not walk the list")
    pieces = None
    legs = []
    div = mpf(1)
    for idx, (kind, r) in enumerate(recs):
        r = [mpf(x) for x in r]
        if kind == 0:
            if pieces is not None:
                raise ValueError("one source only")
            k, lam, M, t0, a = r[2:7]
            pieces = [(a * M * mp.exp(-lam * t0), k, t0)]
            start = t0
        elif kind == -2:
            if idx != 0 or pieces is not None:
                raise ValueError("solubility source must be first")
            k, lam, M, t0, a, c1, c2, c3 = r[2:10]
            X = c1 * c2 * c3
            if M - X * lam * t0 > X:
                td = t0 + (M - X - X * lam * t0) / (X * k)
                pieces = [(a * X, mpf(0), t0), (-a * X, mpf(0), td),
                          (a * X, k, td)]
            elif M > X:
                td = (M - X) / (X * lam)
                pieces = [(a * X * mp.exp(-lam * (t0 - td)), k, t0)]
            else:
                pieces = [(a * M * mp.exp(-lam * t0), k, t0)]
        elif kind < 0:
            div *= r[2]
        else:
            v, al, R, mu, L = r[2:7]
            legs.append((v, al, R, mu, L))
    return pieces, legs, div


def chain_start(pieces):
    return pieces[0][2] if pieces else mpf(0)


# ---------------------------------------------------------- method A pieces
def leg_impulse(leg, tau):
    v, al, R, mu, L = leg
    if tau <= 0:
        return mpf(0)
    K = al * v
    return (L * mp.sqrt(R) / (2 * mp.sqrt(mp.pi * K * tau ** 3))
            * mp.exp(-(R * L - v * tau) ** 2 / (4 * K * R * tau) - mu * tau))


def ogata_banks(amp, k, leg, tau):
    """Response of one leg to the release amp*exp(-k*tau), tau > 0."""
    v, al, R, mu, L = leg
    if tau <= 0:
        return mpf(0)
    K = al * v
    rad = 1 + 4 * K * R * (mu - k) / v ** 2
    u = v * mp.sqrt(rad)          # complex when rad < 0
    den = 2 * mp.sqrt(K * R * tau)
    t1 = mp.exp(L * (v - u) / (2 * K)) * mp.erfc((R * L - u * tau) / den)
    t2 = mp.exp(L * (v + u) / (2 * K)) * mp.erfc((R * L + u * tau) / den)
    return mp.re(amp / 2 * mp.exp(-k * tau) * (t1 + t2))


def leg_marks(leg, tau):
    """Abscissae in (0, tau) where a leg's impulse response has structure."""
    v, al, R, mu, L = leg
    T = R * L / v
    K = al * v
    sd = mp.sqrt(2 * K * R * T) / v          # time spread at the front
    # mode of the impulse response (with decay): solve numerically later;
    # marks around T on the scale of the spread
    pts = [T]
    for m in (0.25, 0.5, 1, 2, 4, 8, 16, 32):
        pts += [T - m * sd, T + m * sd]
    return [p for p in pts if 0 < p < tau]


def split_points(tau, marks, coarse=False):
    pts = set()
    for p in marks:
        if 0 < p < tau:
            pts.add(p)
    # geometric grid towards both ends and a uniform grid
    levels, uniform = (10, 4) if coarse else (40, 16)
    for j in range(1, levels):
        f = mpf(2) ** -j
        pts.add(tau * f)
        pts.add(tau * (1 - f))
    for j in range(1, uniform):
        pts.add(tau * j / uniform)
    lst = sorted(pts)
    return [mpf(0)] + [p for p in lst if 0 < p < tau] + [tau]


def quad_scaled(h, pts):
    """mp.quad of h over pts, relative to the integrand's size.

    mp.quad stops when its error estimate is below eps in absolute terms,
    so integrands of size 1e-200 must be scaled to O(1) first."""
    samples = []
    for a, b in zip(pts[:-1], pts[1:]):
        for f in (mpf(1) / 4, mpf(1) / 2, mpf(3) / 4):
            samples.append(abs(h(a + (b - a) * f)))
    scale = max(samples)
    if scale == 0:
        return mpf(0)
    return mp.quad(lambda x: h(x) / scale, pts) * scale


def conv(f, g, tau, marks, coarse=False):
    if tau <= 0:
        return mpf(0)
    pts = split_points(tau, marks, coarse)
    return quad_scaled(lambda x: f(tau - x) * g(x), pts)


def impulse_of_legs(legs, tau, inner=False):
    """Impulse response of legs in series (time domain).  As the inner
    integral of a three-leg chain (inner=True) it runs at 32 digits on a
    coarser split (its result only needs the outer integral's accuracy)."""
    if tau <= 0:
        return mpf(0)
    if len(legs) == 1:
        return leg_impulse(legs[0], tau)
    if inner:
        with mp.workdps(32):
            return impulse_of_legs(legs, +tau)
    last = legs[-1]
    rest = legs[:-1]
    marks = leg_marks(last, tau)
    Trest = sum(r[2] * r[4] / r[0] for r in rest)
    marks += [tau - m for m in leg_marks(rest[0], tau + Trest)] if len(rest) == 1 else []
    return conv(lambda x: impulse_of_legs(rest, x),
                lambda x: leg_impulse(last, x), tau, marks, mp.dps < 40)


def piece_response_A(piece, legs, tau):
    amp, k, delay = piece
    if tau <= 0:
        return mpf(0)
    if not legs:
        return amp * mp.exp(-k * tau)
    if len(legs) == 1:
        return ogata_banks(amp, k, legs[0], tau)
    first = legs[0]
    others = legs[1:]
    T1 = first[2] * first[4] / first[0]
    K1 = first[1] * first[0]
    sd1 = mp.sqrt(2 * K1 * first[2] * T1) / first[0]
    marks = []
    for o in others:
        marks += leg_marks(o, tau)
    To = sum(o[2] * o[4] / o[0] for o in others)
    marks += [To]
    for m in (0, 0.25, 0.5, 1, 2, 4, 8, 16, 32):
        marks += [tau - T1 - m * sd1, tau - T1 + m * sd1]
    return conv(lambda x: ogata_banks(amp, k, first, x),
                lambda x: impulse_of_legs(others, x, True), tau, marks)


def merge_legs(legs):
    """Legs with the same v, alpha, R, mu are one leg of the summed length
    (the exponents of their transforms add); the time-domain method uses
    this to keep three-leg chains at a single convolution."""
    out = []
    for lg in legs:
        for i, o in enumerate(out):
            if o[:4] == lg[:4]:
                out[i] = o[:4] + (o[4] + lg[4],)
                break
        else:
            out.append(tuple(lg))
    return out


def value_A(plist, t):
    pieces, legs, div = parse_chain(plist)
    legs = merge_legs(legs)
    t = mpf(t)
    if pieces is None:
        if t <= 0:
            return mpf(0), [mpf(0)]
        parts = [impulse_of_legs(legs, t)]
    else:
        if t <= chain_start(pieces):
            return mpf(0), [mpf(0)]
        parts = [piece_response_A(p, legs, t - p[2]) for p in pieces]
    return sum(parts) / div, parts


# --------------------------------------------------------- method B contour
class Transform:
    """F(s) = [sum_j amp_j/(s + k_j)  or 1] * prod legs / div."""

    def __init__(self, group, legs, div):
        self.group = group          # list of (amp, k) or None (impulse)
        self.legs = legs
        self.div = div

    def singular_max(self):
        cands = []
        if self.group is not None:
            cands += [-k for (_, k) in self.group]
        for (v, al, R, mu, L) in self.legs:
            cands.append(-mu - v / (4 * al * R))
        return max(cands)

    def F(self, s):
        val = mpf(1)
        if self.group is not None:
            val = sum(a / (s + k) for (a, k) in self.group)
        ex = 0
        for (v, al, R, mu, L) in self.legs:
            ex += (L / (2 * al)) * (1 - mp.sqrt(1 + 4 * al * R * (s + mu) / v))
        return val * mp.exp(ex) / self.div

    def legs_at(self, s):
        ex = 0
        for (v, al, R, mu, L) in self.legs:
            ex += (L / (2 * al)) * (1 - mp.sqrt(1 + 4 * al * R * (s + mu) / v))
        return mp.exp(ex) / self.div

    def branch_max(self):
        return max(-mu - v / (4 * al * R) for (v, al, R, mu, L) in self.legs)

    def dphi(self, x, tau, rational=True):
        """First and second derivative of log|F(x)| + x tau (x real);
        without the rational (source) factor when rational is False."""
        d1 = tau
        d2 = mpf(0)
        if rational and self.group is not None:
            r0 = sum(a / (x + k) for (a, k) in self.group)
            r1 = -sum(a / (x + k) ** 2 for (a, k) in self.group)
            r2 = 2 * sum(a / (x + k) ** 3 for (a, k) in self.group)
            d1 += r1 / r0
            d2 += (r2 * r0 - r1 * r1) / r0 ** 2
        for (v, al, R, mu, L) in self.legs:
            c = 4 * al * R / v
            pe = L / al
            q = mp.sqrt(1 + c * (x + mu))
            d1 += -pe * c / (4 * q)
            d2 += pe * c * c / (8 * q ** 3)
        return d1, d2


def saddle(tr, tau, smin, rational):
    """Real minimum of log|F(x)| + x tau on (smin, inf), by bisection of the
    derivative in z = log(x - smin); the derivative tends to -inf at smin
    (a pole or a leg's branch point) and to tau > 0 at infinity."""
    scale = max(abs(smin), 1 / tau)
    lo, hi = mp.log(scale) - 70, mp.log(scale) + 100

    def d1z(z):
        return tr.dphi(smin + mp.exp(z), tau, rational)[0]
    if d1z(hi) <= 0 or d1z(lo) >= 0:
        raise RuntimeError("no saddle bracket")
    for _ in range(300):
        mid = (lo + hi) / 2
        if d1z(mid) < 0:
            lo = mid
        else:
            hi = mid
        if hi - lo < mpf(10) ** -10:
            break
    sigma = smin + mp.exp((lo + hi) / 2)
    return sigma, tr.dphi(sigma, tau, rational)[1]


def invert_B(tr, tau, dps):
    """Inverse transform at tau > 0.  Returns (value, parts): parts are the
    residues taken and the contour integral with its natural size, for the
    caller's cancellation test."""
    with mp.workdps(dps):
        tau = mpf(tau)
        poles = sorted([-k for (_, k) in tr.group], reverse=True) if tr.group else []
        parts = []
        residues = mpf(0)
        if tr.legs:
            # contour of the legs' exponential (exact steepest descent for
            # one leg); poles to its right are taken as residues
            sigma, d2 = saddle(tr, tau, tr.branch_max(), False)
            w = 1 / mp.sqrt(d2)
            for _ in range(len(poles) + 1):
                for p_ in poles:
                    if abs(p_ - sigma) < w:
                        sigma = p_ + w
            for p_ in poles:
                if p_ > sigma:
                    amp = sum(a for (a, k) in tr.group if -k == p_)
                    r = amp * tr.legs_at(p_) * mp.exp(p_ * tau)
                    residues += r
                    parts.append(r)
        else:
            sigma, d2 = saddle(tr, tau, tr.singular_max(), True)
            w = 1 / mp.sqrt(d2)
        beta = d2 / (2 * tau)
        # the integrand relative to its size at the crossing (mp.quad's
        # convergence test is absolute)
        norm = abs(tr.F(sigma)) * mp.exp(sigma * tau)

        def G(y):
            s = mpc(sigma - beta * y * y, y)
            return mp.im(tr.F(s) * mp.exp(s * tau) * mpc(-2 * beta * y, 1)) / norm

        pts = [mpf(0)] + [w * m for m in (0.25, 0.5, 1, 1.5, 2, 3, 4, 6, 8,
                                          12, 16, 24, 32, 64)] + [mp.inf]
        val = mp.quad(G, pts) * norm / mp.pi
        parts.append(val)
        parts.append(norm * w / mp.pi)
        return residues + val, parts


def value_B(plist, t, dps):
    """Value by contour inversion; returns (value, parts) where parts are
    every term summed, for the cancellation test."""
    with mp.workdps(dps):
        pieces, legs, div = parse_chain(plist)
        t = mpf(t)
        if pieces is None:
            if t <= 0:
                return mpf(0), [mpf(0)]
            return invert_B(Transform(None, legs, div), t, dps)
        if t <= chain_start(pieces):
            return mpf(0), [mpf(0)]
        groups = {}
        for (a, k, d) in pieces:
            groups.setdefault(d, []).append((a, k))
        total = mpf(0)
        parts = []
        for d, grp in sorted(groups.items()):
            tau = t - d
            if tau <= 0:
                continue
            val, sub = invert_B(Transform(grp, legs, div), tau, dps)
            total += val
            parts += sub
        return total, parts


# ------------------------------------------------------------- agreement
def cancellation_digits(total, parts):
    m = max([abs(p) for p in parts] + [mpf(0)])
    if m == 0 or total == 0:
        return 0 if m == 0 else 400
    return max(0, int(mp.ceil(mp.log10(m / abs(total)))))


def compute_row(args):
    family, label, t, plist = args
    t0 = _time.time()
    dps = BASE_DPS
    for attempt in range(4):
        with mp.workdps(dps):
            a, pa = value_A(plist, t)
            b, pb = value_B(plist, t, dps)
            ca = cancellation_digits(a, pa)
            cb = cancellation_digits(b, pb)
            need = max(ca, cb)
            if need > 0 and dps - need < 30:
                dps = need + 40
                continue
            if a == 0 and b == 0:
                return (family, label, t, "0", plist, None, _time.time() - t0)
            diff = abs(a - b)
            rel = diff / abs(a) if a != 0 else mpf(1)
            ok = rel <= REL_AGREE or diff <= ABS_AGREE
            if not ok and attempt < 3:
                dps += 25
                continue
            if not ok:
                raise RuntimeError("methods disagree: %s %s t=%r A=%s B=%s rel=%s"
                                   % (family, label, t, mp.nstr(a, 25),
                                      mp.nstr(b, 25), mp.nstr(rel, 5)))
            if a < 0:
                raise RuntimeError("negative value %s %s" % (label, a))
            s = mp.nstr(a, 25, min_fixed=1, max_fixed=0, strip_zeros=False)
            return (family, label, t, s, plist, float(rel) if rel > 0 else 0.0,
                    _time.time() - t0)
    raise RuntimeError("unreachable")


def fmt(x):
    return repr(float(x))


# ---------------------------------------------------------------- families
def src(k, lam, M, t0, a):
    return [0.0, 7.0, k, lam, M, t0, a]


def sol(k, lam, M, t0, a, c1, c2, c3):
    return [-2.0, 10.0, k, lam, M, t0, a, c1, c2, c3]


def leg(v, al, R, mu, L, code=1.0):
    return [code, 7.0, v, al, R, mu, L]


def dv(d, code=-1.0):
    return [code, 3.0, d]


def arrival(lg):
    return lg[4] * lg[6] / lg[2]


def build_rows():
    rows = []

    def add(family, label, plist, times):
        plist = [float(x) for x in plist]
        for i, t in enumerate(times):
            rows.append((family, "%s_%d" % (label, i), float(t), plist))

    # ---- source: first-order source alone, with divisors
    add("source", "s_basic", src(0.01, 0.0, 1.0, 0.0, 1.0),
        [0.0, 1e-6, 0.5, 10.0, 100.0, 1000.0, 5000.0])
    add("source", "s_decay_delay", src(0.3, 1e-3, 2.5, 40.0, 0.7),
        [1.0, 39.999, 40.0, 40.0000001, 41.0, 50.0, 200.0, 2000.0])
    add("source", "s_fast", src(1.0, 0.05, 1e3, 7.5, 3.0),
        [7.4, 7.5, 7.6, 10.0, 100.0, 600.0])
    add("source", "s_slow_div", src(1e-4, 1e-4, 10.0, 0.0, 0.25) + dv(4.0),
        [1e-3, 1.0, 1e3, 1e5, 1e6])
    add("source", "s_two_div", src(0.02, 0.0, 5.0, 3.0, 1.0) + dv(2.5) + dv(0.1, -7.0),
        [2.0, 3.0, 3.5, 30.0, 300.0])
    add("source", "s_k0", src(0.0, 0.01, 1.0, 2.0, 1.0), [1.0, 2.0, 2.5, 1e4])

    # ---- leg: one first-order source + one leg
    # Peclet sweep, no decay
    for pe in (0.1, 1.0, 10.0, 100.0, 1000.0, 1e4):
        L = 100.0
        al = L / pe
        lg = leg(1.0, al, 2.0, 0.0, L)
        T = arrival(lg)
        add("leg", "pe%g" % pe, src(1e-3, 0.0, 1.0, 0.0, 1.0) + lg,
            [T * f for f in (1e-3, 1e-2, 0.1, 0.5, 0.9, 0.99, 1.0, 1.01, 1.1, 2.0, 10.0, 100.0)])
    # leg decay mu > 0, other magnitudes
    lg = leg(0.05, 2.0, 10.0, 1e-3, 50.0)
    T = arrival(lg)
    add("leg", "mu", src(0.01, 1e-4, 3.0, 0.0, 1.0) + lg,
        [T * f for f in (1e-3, 0.05, 0.3, 1.0, 3.0, 20.0, 100.0)])
    lg = leg(3.0, 0.5, 1.5, 0.2, 500.0)
    T = arrival(lg)
    add("leg", "mu_pe1000", src(0.05, 0.0, 1.0, 0.0, 2.0) + lg,
        [T * f for f in (0.3, 0.9, 0.97, 1.0, 1.02, 1.1, 2.0, 10.0)])
    # complex branch: 1 + 4 alpha R (mu - k)/v < 0
    lg = leg(0.1, 5.0, 3.0, 1e-3, 20.0)   # v/(4 alpha R) = 1.67e-3
    T = arrival(lg)
    add("leg", "cplx", src(0.2, 0.0, 1.0, 0.0, 1.0) + lg,
        [T * f for f in (1e-3, 0.02, 0.1, 0.5, 1.0, 2.0, 5.0, 20.0, 100.0)])
    lg = leg(1.0, 10.0, 1.0, 0.0, 100.0)   # Pe 10, v/(4 alpha R)=0.025
    T = arrival(lg)
    add("leg", "cplx_pe10", src(1.0, 0.0, 5.0, 0.0, 0.5) + lg,
        [T * f for f in (0.01, 0.1, 0.5, 1.0, 2.0, 10.0, 50.0)])
    # k = 0: constant release
    lg = leg(0.5, 1.0, 4.0, 0.0, 30.0)
    T = arrival(lg)
    add("leg", "k0", src(0.0, 0.0, 1.0, 0.0, 1.0) + lg,
        [T * f for f in (1e-3, 0.1, 0.5, 1.0, 2.0, 10.0, 100.0)])
    lg = leg(0.5, 1.0, 4.0, 5e-3, 30.0)
    add("leg", "k0_mu", src(0.0, 0.0, 1.0, 0.0, 1.0) + lg,
        [T * f for f in (0.1, 1.0, 2.0, 10.0, 100.0)])
    # with divisor
    lg = leg(0.2, 0.1, 1.0, 0.0, 20.0)
    T = arrival(lg)
    add("leg", "div", src(0.01, 0.0, 1.0, 0.0, 1.0) + lg + dv(3.0),
        [T * f for f in (0.5, 1.0, 1.5, 10.0)])
    return rows


def build_rows_part2():
    rows = []

    def add(family, label, plist, times):
        plist = [float(x) for x in plist]
        for i, t in enumerate(times):
            rows.append((family, "%s_%d" % (label, i), float(t), plist))

    # ---- impulse: legs without source
    for pe in (0.1, 1.0, 10.0, 100.0, 1000.0, 1e4):
        L = 10.0
        lg = leg(0.3, L / pe, 1.0, 0.0, L)
        T = arrival(lg)
        add("impulse", "i_pe%g" % pe, lg,
            [T * f for f in (1e-3, 0.1, 0.8, 1.0, 1.05, 2.0, 10.0, 100.0)])
    lg = leg(0.02, 5.0, 20.0, 1e-4, 200.0)
    T = arrival(lg)
    add("impulse", "i_mu", lg, [T * f for f in (0.01, 0.3, 1.0, 3.0, 30.0)])
    lg1 = leg(1.0, 1.0, 1.0, 0.0, 10.0)
    lg2 = leg(0.5, 2.0, 2.0, 1e-3, 20.0)
    T = arrival(lg1) + arrival(lg2)
    add("impulse", "ii_mild", lg1 + lg2, [T * f for f in (0.05, 0.3, 0.7, 1.0, 1.5, 4.0, 20.0)])
    lg1 = leg(2.0, 0.1, 1.0, 0.0, 100.0)   # Pe 1000
    lg2 = leg(0.5, 1.0, 1.0, 0.0, 5.0)     # Pe 5
    T = arrival(lg1) + arrival(lg2)
    add("impulse", "ii_steep", lg1 + lg2, [T * f for f in (0.2, 0.6, 0.8, 1.0, 1.2, 3.0, 20.0)])
    add("impulse", "ii_div", lg1 + dv(10.0) + lg2, [T * f for f in (0.8, 1.0, 1.2)])
    return rows


def build_rows_part3():
    rows = []

    def add(family, label, plist, times):
        plist = [float(x) for x in plist]
        for i, t in enumerate(times):
            rows.append((family, "%s_%d" % (label, i), float(t), plist))

    # ---- multileg: source + two and three legs
    s1 = src(0.01, 0.0, 1.0, 0.0, 1.0)
    A = leg(1.0, 1.0, 1.0, 0.0, 10.0)          # Pe 10, T 10
    B = leg(0.5, 2.0, 2.0, 1e-3, 20.0)         # Pe 10, T 80
    S = leg(2.0, 0.1, 1.0, 0.0, 100.0)         # Pe 1000, T 50
    m = leg(0.5, 1.0, 1.0, 0.0, 5.0)           # Pe 5, T 10
    c = leg(0.05, 50.0, 3.0, 1e-4, 5.0)        # Pe 0.1, T 300
    T = arrival(A) + arrival(B)
    add("multileg", "m2_mild", s1 + A + B,
        [T * f for f in (0.05, 0.3, 0.7, 1.0, 1.5, 4.0, 20.0, 100.0)])
    T = arrival(S) + arrival(m)
    add("multileg", "m2_steep_mild", s1 + S + m,
        [T * f for f in (0.3, 0.7, 0.85, 1.0, 1.1, 1.5, 3.0, 20.0)])
    add("multileg", "m2_mild_steep", src(0.05, 1e-3, 2.0, 0.0, 1.0) + m + dv(5.0) + S,
        [T * f for f in (0.5, 0.9, 1.0, 1.2, 5.0)])
    T = arrival(c) + arrival(A)
    add("multileg", "m2_pe01", src(1e-3, 0.0, 1.0, 0.0, 1.0) + c + A,
        [T * f for f in (0.01, 0.2, 1.0, 3.0, 30.0)])
    # three legs, the first and last with the same v, alpha, R, mu (Peclet
    # 5 and 50) around a steep one (method A merges those two: the product
    # of their transforms is one leg of the summed length)
    P = leg(0.5, 1.0, 1.0, 1e-3, 5.0)
    Q = leg(0.5, 1.0, 1.0, 1e-3, 50.0)
    T = arrival(P) + arrival(S) + arrival(Q)
    add("multileg", "m3", s1 + P + S + Q,
        [T * f for f in (0.3, 0.8, 1.0, 1.3, 3.0, 10.0)])
    m2 = leg(0.5, 1.0, 1.0, 0.0, 40.0)
    T = arrival(m) + arrival(m2) + arrival(c)
    add("multileg", "m3_div", src(0.002, 0.0, 4.0, 0.0, 0.5) + m + dv(2.0) + c + m2 + dv(8.0, -3.0),
        [T * f for f in (0.1, 0.5, 1.0, 2.0, 10.0)])

    # ---- solubility: the three regimes, alone, with one and two legs
    # excess outlasts t0: X = 1, td = 5 + (100 - 1 - 5e-4)/0.01
    so = sol(0.01, 1e-4, 100.0, 5.0, 1.0, 2.0, 0.5, 1.0)
    td = 5.0 + (100.0 - 1.0 - 1e-4 * 5.0) / 0.01
    add("solubility", "so_alone", so,
        [1.0, 5.0, 6.0, 1000.0, td - 1.0, td + 1.0, td + 500.0, td + 5e3, td + 5e4])
    lg = leg(0.2, 1.0, 2.0, 0.0, 40.0)         # Pe 40, T 400
    add("solubility", "so_leg", so + lg,
        [5.0 + 400.0 * f for f in (0.01, 0.5, 1.0, 2.0, 10.0)]
        + [td - 100.0, td + 10.0, td + 400.0, td + 1000.0, td + 2e4, td + 6e4])
    lg2 = leg(1.0, 0.5, 1.0, 1e-4, 200.0)      # Pe 400, T 200
    add("solubility", "so_2legs", so + lg + dv(2.0) + lg2,
        [300.0, 600.0, 1200.0, 5000.0, td + 100.0, td + 600.0, td + 3000.0, td + 6000.0])
    # excess gone before t0: X = 1, M = 3, lam = 0.01, t0 = 500 (td = 200)
    sd = sol(0.05, 0.01, 3.0, 500.0, 2.0, 1.0, 1.0, 1.0)
    add("solubility", "sd_alone", sd, [100.0, 499.0, 500.0, 500.5, 520.0, 800.0, 5000.0])
    add("solubility", "sd_leg", sd + lg, [600.0, 800.0, 900.0, 1200.0, 3000.0])
    add("solubility", "sd_2legs", sd + lg + lg2, [800.0, 1100.0, 1500.0, 4000.0])
    # no excess: M <= X
    sn = sol(0.02, 1e-3, 0.5, 10.0, 1.0, 4.0, 0.5, 1.0)
    add("solubility", "sn_alone", sn, [10.0, 11.0, 100.0, 2000.0])
    add("solubility", "sn_leg", sn + lg, [50.0, 410.0, 800.0, 5000.0])
    add("solubility", "sn_2legs", sn + S + m, [50.0, 70.0, 200.0])
    # outlasting with t0 = 0 and k large (short phase 2 tail)
    s0 = sol(0.5, 0.0, 10.0, 0.0, 1.0, 1.0, 1.0, 1.0)     # td = 18
    add("solubility", "s0_leg", s0 + A, [5.0, 18.0, 25.0, 30.0, 60.0, 200.0])
    # a fast decline (k 2, td = 4.5): long after the plateau's end its tail,
    # through a leg of L/alpha 100 with decay, outweighs the decline, and the
    # two step responses whose difference it is agree to up to 25 digits
    s2 = sol(2.0, 0.0, 10.0, 0.0, 1.0, 1.0, 1.0, 1.0)
    add("solubility", "s2_leg", s2 + leg(1.0, 0.1, 1.0, 1e-3, 10.0),
        [8.0, 12.0, 16.0, 20.0, 30.0, 45.0])

    # ---- tail: far below the peak and far before the front
    lg = leg(1.0, 1.0, 1.0, 0.0, 50.0)          # Pe 50, T 50
    add("tail", "t_leg_late", src(0.1, 0.0, 1.0, 0.0, 1.0) + lg,
        [500.0, 1000.0, 2000.0, 4000.0, 6000.0])       # ~e^-45 .. e^-595
    lg = leg(0.1, 0.5, 2.0, 0.01, 100.0)        # Pe 200, T 2000, mu
    add("tail", "t_mu_late", src(1e-3, 0.0, 1.0, 0.0, 1.0) + lg,
        [1e4, 2e4, 4e4, 6e4])
    add("tail", "t_leg_early", src(0.01, 0.0, 1.0, 0.0, 1.0) + leg(1.0, 1.0, 1.0, 0.0, 50.0),
        [0.5, 1.0, 2.0, 3.0, 5.0])                      # e^-600 .. tiny
    add("tail", "t_steep_early", src(0.01, 0.0, 1.0, 0.0, 1.0) + leg(1.0, 0.01, 1.0, 0.0, 100.0),
        [10.0, 50.0, 80.0, 90.0])
    add("tail", "t_cplx_late", src(0.5, 0.0, 1.0, 0.0, 1.0) + leg(0.1, 5.0, 3.0, 0.0, 20.0),
        [2000.0, 5000.0, 1e4, 3e4])
    T = arrival(A) + arrival(B)
    add("tail", "t_m2_late", src(0.1, 0.0, 1.0, 0.0, 1.0) + A + B,
        [1000.0, 2000.0, 4000.0, 6000.0])
    add("tail", "t_m2_early", s1 + A + B, [1.0, 2.0, 3.0, 5.0])
    T = arrival(S) + arrival(m)
    add("tail", "t_m2s_early", s1 + S + m, [5.0, 15.0, 25.0, 35.0])
    add("tail", "t_m2s_late", src(0.2, 0.0, 1.0, 0.0, 1.0) + S + m, [600.0, 1500.0, 3000.0])
    add("tail", "t_imp_early", leg(1.0, 0.1, 1.0, 0.0, 100.0), [0.1, 1.0, 5.0, 20.0])
    add("tail", "t_imp_late", leg(1.0, 1.0, 1.0, 0.05, 100.0), [2000.0, 5000.0, 1e4])

    # ---- delayed: t0 > 0 with legs
    for i, (t0, lgs) in enumerate(((100.0, [A]), (2500.0, [S]), (40.0, [A, m]),
                                   (1e4, [c]), (0.5, [m, dv(3.0), B]))):
        plist = src(0.02, 1e-3, 2.0, t0, 1.5)
        T = 0.0
        for lg_ in lgs:
            plist = plist + lg_
            if lg_[0] > 0:
                T += arrival(lg_)
        add("delayed", "d%d" % i, plist,
            [0.0, t0 * 0.5, t0, t0 + 1e-3 * T, t0 + 0.5 * T, t0 + T, t0 + 3 * T, t0 + 20 * T])
    add("delayed", "d_sol", sol(0.01, 1e-3, 50.0, 300.0, 1.0, 1.0, 1.0, 1.0) + A,
        [299.0, 300.0, 305.0, 320.0, 1000.0, 6000.0])
    return rows


ALL_BUILDERS = [build_rows, build_rows_part2, build_rows_part3]


def run(rows, jobs):
    with multiprocessing.Pool(jobs) as pool:
        out = pool.map(compute_row, rows, chunksize=1)
    return out


def write_csv(path, results):
    seen = set()
    with open(path, "w", newline="") as f:
        f.write("family,label,time,value,path_list\n")
        for (family, label, t, s, plist, rel, dt) in results:
            if label in seen:
                raise RuntimeError("duplicate label " + label)
            seen.add(label)
            f.write("%s,%s,%s,%s,%s\n" % (family, label, fmt(t), s,
                                         " ".join(fmt(x) for x in plist)))


def main():
    ap = argparse.ArgumentParser()
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("--out", default=os.path.join(here, "reference_values.csv"))
    ap.add_argument("--jobs", type=int, default=os.cpu_count())
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--sample", type=int, default=20)
    ap.add_argument("--families", default="")
    args = ap.parse_args()
    if args.check:
        return check(args)
    rows = []
    for b in ALL_BUILDERS:
        rows += b()
    if args.families:
        fams = set(args.families.split(","))
        rows = [r for r in rows if r[0] in fams]
    t0 = _time.time()
    results = run(rows, args.jobs)
    dt = _time.time() - t0
    write_csv(args.out, results)
    counts = {}
    worst = {}
    for (family, label, t, s, plist, rel, tt) in results:
        counts[family] = counts.get(family, 0) + 1
        if rel is not None and rel > worst.get(family, (-1, ""))[0]:
            worst[family] = (rel, label)
    for fam in counts:
        print("%-11s rows %4d  worst A/B relative difference %.3g (%s)"
              % (fam, counts[fam], worst.get(fam, (0, ""))[0], worst.get(fam, (0, ""))[1]))
    slow = max(results, key=lambda r: r[6])
    print("total rows %d, %.1f s wall on %d jobs; slowest row %s %.1f s"
          % (len(results), dt, args.jobs, slow[1], slow[6]))


def check(args):
    path = args.out
    with open(path) as f:
        lines = f.read().splitlines()
    if lines[0] != "family,label,time,value,path_list":
        raise SystemExit("bad header")
    rows = [l.split(",") for l in lines[1:]]
    rnd = random.Random(int(_time.time()))
    sample = rnd.sample(rows, min(args.sample, len(rows)))
    jobs = [(r[0], r[1], float(r[2]), [float(x) for x in r[4].split(" ")]) for r in sample]
    out = run(jobs, args.jobs)
    bad = 0
    for r, o in zip(sample, out):
        stored = mpf(r[3])
        new = mpf(o[3])
        if stored == new == 0:
            continue
        rel = abs(stored - new) / abs(new) if new != 0 else mpf(1)
        if not (rel < mpf(10) ** -20 or abs(stored - new) < ABS_AGREE):
            bad += 1
            print("MISMATCH", r[1], r[3], o[3])
    print("checked %d rows, %d mismatches" % (len(sample), bad))
    if bad:
        raise SystemExit(1)


if __name__ == "__main__":
    main()
