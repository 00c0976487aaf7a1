#!/usr/bin/python3
"""Independent high-precision reference values for the two storage legs of
the velk accurate engine: the matrix-diffusion leg (kind 101) and the
mobile-immobile leg (kind 102).

Run:  /usr/bin/python3 generate_storage_reference.py [--jobs N] [--out FILE]
      /usr/bin/python3 generate_storage_reference.py --only LABELPREFIX

Writes storage_reference_values.csv (next to this file) in the layout of
reference_values.csv:
    family,label,time,value,path_list
time and the path-list elements are Python repr() of doubles and are
taken as the exact binary doubles (mpf(float)); value is the exact output
of the chain with 22 significant digits, or 0 when it is exactly 0 (at or
before the source's start time).

Units: metres and years throughout (velocity m/yr, dispersivity, length,
half-aperture and matrix depth m, matrix pore diffusivity m^2/yr, rates
1/yr, times yr).  A pore diffusivity of 1e-10 .. 1e-8 m^2/s is
3.15576e-3 .. 0.315576 m^2/yr (Julian year).

Chains (include/velk.h, src/accurate/chain/leg_transfer.h):
  first-order source [0,7,k,lam,M,t0,a]:
      a*M*exp(-lam*t0)*exp(-s*t0)/(s + k)
  divisor [-1,3,d]: 1/d
  plain leg [1,7,v,alpha,R,mu,L] and the storage legs
  [101,12,v,alpha,R,mu,L,b,theta_m,D_m,R_m,d] and [102,9,v,alpha,R,mu,L,omega,beta]:
      H(s) = exp(P (1 - sqrt(1 + 4 alpha q(s)/v))),  P = L/(2 alpha),  y = s + mu,
      plain:            q = R y
      matrix diffusion: q = R y + A sqrt(y) g(y),  A = theta_m sqrt(D_m R_m)/b,
                        g = 1 (d = 0) or tanh(d sqrt(R_m y/D_m))
      mobile-immobile:  q = R y + beta omega y/(beta y + omega).
  The output at t is the inverse Laplace transform of the product, at
  tau = t - t0 once the source's delay exp(-s t0) is taken out; 0 for
  tau <= 0.

Where the singularities are.  In all three kinds y -> q(y) maps the upper
half plane into itself (a Pick function): sqrt(y) does; z tanh(c z) with
z = sqrt(y) is the sum over n of (2/c)(1 - a_n^2/(c^2 y + a_n^2)),
a_n = pi (n + 1/2), each term of which does; and
beta omega y/(beta y + omega) = omega (1 - omega/(beta y + omega)) does.
So Im(1 + 4 alpha q/v) != 0 off the real axis: the principal square roots
are analytic off the real axis and every singularity of the chain's
transform F (the pole -k, the cut (-inf, -mu] of sqrt(y), the poles of
tanh at y = -(a_n/c)^2, the pole y = -omega/beta, the zeros of
1 + 4 alpha q/v, which are branch points) lies on the real axis, at or left
of a rightmost point x* computed here (-k; -mu for an unlimited matrix;
else the zero of 1 + 4 alpha q/v on (y_pole, 0), found by bisection, q being
monotone there).  |H| <= exp(P) everywhere on the principal branch.

Every value is computed by two independent inversions of F, which must
agree to 1e-21 relative (or 1e-300 absolute); the script raises an error
otherwise (after retrying each at higher precision):

 1 "saddle contour": the Bromwich integral on the parabola
       s(y) = sigma + i y - kappa y^2
   through the real saddle point sigma > x* of phi(x) = log F(x) + x tau
   (phi is convex on the real axis, F being the Laplace transform of a
   nonnegative function, so it is found by golden-section search), with
   the curvature kappa = -phi'''(sigma)/(6 phi''(sigma)) of the path of
   steepest descent at the saddle (the condition Im phi = 0 to third order
   in y), or phi''/(2 tau) when that is not positive.  The parabola meets
   the real axis only at sigma, so it can be deformed to the Bromwich line
   across no singularity, and e^{s tau} decays on it like exp(-kappa tau y^2).
       f = (1/pi) int_0^inf Im[F(s) e^{s tau} s'(y)] dy
   by mp.quad (tanh-sinh), split at multiples of the saddle's Gaussian
   width 1/sqrt(phi''), with the integrand divided by |F(sigma)| e^{sigma tau}
   (mp.quad's test is absolute).  50 digits, more when the integral
   cancels (its modulus integral against its value).
 2 "fixed Talbot": mpmath's invertlaplace(method='talbot') (Abate and
   Valko, Int. J. Numer. Meth. Eng. 60 (2004)): the trapezoid rule on the
   contour s = (r/tau) theta (cot theta + i), r = 2M/5, at M digits with M
   nodes, which encloses the whole negative real axis; M from the value's
   size (1e-200 needs M ~ 500) and raised until the methods agree.
 3 "subordination" (a third, time-domain check, for one unlimited matrix
   leg after the source): with exp(P(1 - sqrt(1 + 4 alpha p/v))) =
   int_0^inf e^{-p u} g(u) du, g the inverse-Gaussian density
   L/(2 sqrt(pi alpha v u^3)) exp(-(L - v u)^2/(4 alpha v u)), and
   e^{-u q(s)} = e^{-u R (s + mu)} e^{-u A sqrt(s + mu)},
       f(tau) = amp int_0^{tau/R} g(u) e^{-u R mu} W(tau - R u; A u) du,
   W(t; a) = L^-1[e^{-a sqrt(s+mu)}/(s + k)](t)
           = (1/2) e^{-k t} [e^{-a r} erfc(a/(2 sqrt t) - r sqrt t)
                             + e^{a r} erfc(a/(2 sqrt t) + r sqrt t)],
   r = sqrt(mu - k) (complex when mu < k; the real part is taken)
   (Carslaw and Jaeger, Conduction of Heat in Solids, App. V; Abramowitz
   and Stegun 29.3.89 shifted).  A positive integrand, so no cancellation.

Checks besides the agreement (the script raises an error when one fails):
  - one mobile-immobile leg after the source, every third row of those
    chains up to tau = 200 (slow: Bessel functions of large argument): a
    time-domain value (value_exchange_time: the subordination of
    method 3 with the exchange's Bessel kernel, a double mp.quad at 22
    digits) agrees with method 1 to 1e-16;
  - theta_m = 0 and omega = 0: both inversions give the plain leg's closed
    form (Ogata-Banks with decay and a first-order source) to 25 digits;
  - a thin matrix (d -> 0) is near the plain leg of retardation
    R + theta_m R_m d/b, a thick one near the unlimited matrix early on;
  - an unlimited matrix with mu = 0 approaches the tail
    amp A L/(v k) / (2 sqrt(pi) t^{3/2}).
"""

import argparse
import math
import multiprocessing
import os
import sys
import time as _time

from mpmath import mp, mpf, mpc

BASE_DPS = 50
REL_AGREE = mpf(10) ** -21
ABS_AGREE = mpf(10) ** -300
DIGITS_OUT = 22
# rows whose value is below this are not written
FLOOR = mpf(10) ** -250

# One year in seconds (Julian); 1e-10 m^2/s in m^2/yr.
YEAR = 365.25 * 86400.0
D_1E10 = 1e-10 * YEAR


# ----------------------------------------------------------------- the chain
class Chain:
    """A path list read into amp * exp(-s t0)/(s + k) * prod H_leg / div."""

    def __init__(self, plist):
        self.plist = list(plist)
        i, n = 0, len(plist)
        self.legs = []
        self.source = None
        self.div = 1.0
        while i < n:
            kind = plist[i]
            ln = int(plist[i + 1])
            r = plist[i:i + ln]
            if kind == 0:
                assert self.source is None and ln == 7
                self.source = tuple(r[2:7])      # k, lam, M, t0, a
            elif kind < 0:
                assert ln == 3
                self.div *= r[2]
            elif kind in (1, 101, 102):
                want = {1: 7, 101: 12, 102: 9}[int(kind)]
                assert ln == want, "record length"
                self.legs.append((int(kind), tuple(r[2:ln])))
            else:
                raise ValueError("unknown record kind %r" % kind)
            i += ln
        if i != n:
            raise ValueError("record lengths do not walk the list")
        assert self.source is not None, "a source record is needed"

    # exact inputs, derived constants in the current precision
    def amp(self):
        k, lam, M, t0, a = [mpf(x) for x in self.source]
        return a * M * mp.exp(-lam * t0) / mpf(self.div)

    def k(self):
        return mpf(self.source[0])

    def t0(self):
        return self.source[3]


def leg_q(kind, p, y):
    """q(y) of a leg at complex or real y (p: the record's parameters)."""
    R = mpf(p[2])
    if kind == 1:
        return R * y
    if kind == 101:
        b, th, Dm, Rm, d = [mpf(x) for x in p[5:10]]
        if th == 0:
            return R * y
        A = th * mp.sqrt(Dm * Rm) / b
        z = mp.sqrt(y)
        if d == 0:
            return R * y + A * z
        c = d * mp.sqrt(Rm / Dm)
        return R * y + A * z * mp.tanh(c * z)
    if kind == 102:
        om, be = mpf(p[5]), mpf(p[6])
        if om == 0:
            return R * y
        return R * y + be * om * y / (be * y + om)
    raise ValueError(kind)


def leg_log_h(kind, p, s):
    v, al, R, mu, L = [mpf(x) for x in p[:5]]
    y = s + mu
    w = 1 + 4 * al * leg_q(kind, p, y) / v
    return (L / (2 * al)) * (1 - mp.sqrt(w))


def log_f(ch, s):
    """log of the chain's transform without its delay and amplitude."""
    acc = -mp.log(s + ch.k())
    for kind, p in ch.legs:
        acc += leg_log_h(kind, p, s)
    return acc


def transform(ch, s):
    """F(s) e^{s t0}: amp/(s+k) prod H."""
    return ch.amp() * mp.exp(log_f(ch, s))


def leg_rightmost(kind, p):
    """Rightmost singularity of a leg's H on the real s axis."""
    v, al, R, mu, L = [mpf(x) for x in p[:5]]
    cw = 4 * al / v
    if kind == 1 or (kind == 101 and p[6] == 0) or (kind == 102 and p[5] == 0):
        return -mu - 1 / (cw * R)
    if kind == 101 and p[9] == 0:
        return -mu
    # zero of w(y) = 1 + cw q(y) on (y_pole, 0), q real and increasing there
    if kind == 101:
        b, th, Dm, Rm, d = [mpf(x) for x in p[5:10]]
        A = th * mp.sqrt(Dm * Rm) / b
        c = d * mp.sqrt(Rm / Dm)
        ypole = -(mp.pi / (2 * c)) ** 2

        def w(y):   # y < 0: z = i x, z tanh(c z) = -x tan(c x)
            x = mp.sqrt(-y)
            return 1 + cw * (R * y - A * x * mp.tan(c * x))
    else:
        om, be = mpf(p[5]), mpf(p[6])
        ypole = -om / be

        def w(y):
            return 1 + cw * (R * y + be * om * y / (be * y + om))
    lo, hi = ypole, mpf(0)
    # w(hi) = 1 > 0, w -> -inf at the pole
    for _ in range(mp.prec + 20):
        mid = (lo + hi) / 2
        if mid == lo or mid == hi:
            break
        if w(mid) > 0:
            hi = mid
        else:
            lo = mid
    return lo - mu   # at or left of the branch point


def rightmost(ch):
    return max([-ch.k()] + [leg_rightmost(kd, p) for kd, p in ch.legs])


# ------------------------------------------------------- method 1: saddle
def saddle(ch, tau, xs):
    """Minimum of phi(x) = log F(x) + x tau on (xs, inf), golden section in
    z = log(x - xs) (phi is convex in x, so unimodal in z)."""
    def phi(z):
        x = xs + mp.exp(z)
        return mp.re(log_f(ch, x)) + x * tau
    scale = max(abs(xs), 1 / tau)
    a, b = mp.log(scale) - 140, mp.log(scale) + 60
    g = (mp.sqrt(5) - 1) / 2
    c, d = b - g * (b - a), a + g * (b - a)
    fc, fd = phi(c), phi(d)
    while b - a > mpf(10) ** -9:
        if fc < fd:
            b, d, fd = d, c, fc
            c = b - g * (b - a)
            fc = phi(c)
        else:
            a, c, fc = c, d, fd
            d = a + g * (b - a)
            fd = phi(d)
    z = (a + b) / 2
    if z < mp.log(scale) - 139 or z > mp.log(scale) + 59:
        raise RuntimeError("saddle search at its bracket's end")
    return xs + mp.exp(z)


def invert_saddle(ch, tau, dps):
    with mp.workdps(dps):
        tau = mpf(tau)
        xs = rightmost(ch)
        sig = saddle(ch, tau, xs)

        def phi(x):
            return mp.re(log_f(ch, x)) + x * tau
        h = (sig - xs) / 64
        p0, p1, m1 = phi(sig), phi(sig + h), phi(sig - h)
        p2, m2 = phi(sig + 2 * h), phi(sig - 2 * h)
        d2 = (p1 - 2 * p0 + m1) / h ** 2
        d3 = (p2 - 2 * p1 + 2 * m1 - m2) / (2 * h ** 3)
        if not d2 > 0:
            raise RuntimeError("saddle curvature not positive")
        kap = -d3 / (6 * d2)
        if not kap > 0:
            kap = d2 / (2 * tau)
        wid = 1 / mp.sqrt(d2)
        amp = ch.amp()
        lnorm = p0   # log(|F(sig)| e^{sig tau}) without amp

        def integrand(y):
            s = mpc(sig - kap * y * y, y)
            return mp.im(mp.exp(log_f(ch, s) + s * tau - lnorm) * mpc(-2 * kap * y, 1))

        # where e^{s tau} has fallen far below anything F can make up for
        # (|F| <= |amp/(s+k)| e^{sum P})
        big = sum(mpf(p[4]) / (2 * mpf(p[1])) for kd, p in ch.legs)
        yend = mp.sqrt((mpf(2.31) * (dps + 40) + big + abs(lnorm) + 60) / (kap * tau))
        pts = {wid * m for m in (0.125, 0.25, 0.5, 0.75, 1, 1.5, 2, 3, 4, 6, 8, 12)}
        pts |= {wid * mpf(2) ** j for j in range(4, 80)}
        # where the parabola passes the real singular points (the pole, the
        # decay's branch point, the legs' branch points): features of the
        # integrand on the scale of their distance
        for xc in [-ch.k()] + [-mpf(p[3]) for kd, p in ch.legs] + \
                [leg_rightmost(kd, p) for kd, p in ch.legs]:
            if xc < sig:
                yc = mp.sqrt((sig - xc) / kap)
                pts |= {yc / 2, yc * 3 / 4, yc, yc * 5 / 4, yc * 3 / 2, yc * 2}
        marks = [mpf(0)] + sorted(x for x in pts if x < yend) + [yend, mp.inf]
        val = mp.quad(integrand, marks, maxdegree=10)
        # a rough modulus integral, for the cancellation test
        mod = mpf(0)
        for lo, hi in zip(marks[:-2], marks[1:-1]):
            mod += (hi - lo) * max(abs(integrand(lo)), abs(integrand((lo + hi) / 2)))
        value = amp * val * mp.exp(lnorm) / mp.pi
        return value, (mod / abs(val) if val != 0 else mpf(10) ** dps)


def value_saddle(ch, tau):
    dps = BASE_DPS
    while True:
        v, loss = invert_saddle(ch, tau, dps)
        lost = int(mp.log10(loss)) + 1 if loss > 1 else 0
        if dps - lost >= 40 or dps >= 400:
            return v, dps, lost
        dps = lost + 45


# ------------------------------------------------------- method 2: Talbot
def value_talbot(ch, tau, degree):
    with mp.workdps(30):
        def fs(s):
            return transform(ch, s)
        v = mp.invertlaplace(fs, mpf(tau), method='talbot', degree=degree)
    return v


# ------------------------------------------------ method 3: subordination
def value_subordination(ch, tau, dps=60):
    """One unlimited-matrix leg after the source (see the docstring)."""
    (kind, p), = ch.legs
    assert kind == 101 and p[9] == 0
    with mp.workdps(dps):
        tau = mpf(tau)
        v, al, R, mu, L = [mpf(x) for x in p[:5]]
        b, th, Dm, Rm = [mpf(x) for x in p[5:9]]
        A = th * mp.sqrt(Dm * Rm) / b
        k = ch.k()
        r = mp.sqrt(mu - k) if mu >= k else mpc(0, mp.sqrt(k - mu))
        K = al * v

        def g(u):
            return L / (2 * mp.sqrt(mp.pi * K * u ** 3)) * mp.exp(-(L - v * u) ** 2 / (4 * K * u))

        def W(t, a):
            if t <= 0:
                return mpf(0)
            st = mp.sqrt(t)
            e = a / (2 * st)
            if a == 0:
                return mp.exp(-k * t)
            return mp.re(mp.exp(-k * t) / 2 * (mp.exp(-a * r) * mp.erfc(e - r * st)
                                               + mp.exp(a * r) * mp.erfc(e + r * st)))

        def h(u):
            return g(u) * mp.exp(-u * R * mu) * W(tau - R * u, A * u)

        umax = tau / R
        T = L / v
        sd = mp.sqrt(2 * al * L) / v
        pts = {umax * mpf(2) ** -j for j in range(1, 40)}
        pts |= {umax * (1 - mpf(2) ** -j) for j in range(1, 40)}
        pts |= {umax * j / 16 for j in range(1, 16)}
        for m in (0, 0.25, 0.5, 1, 2, 4, 8, 16):
            pts |= {T - m * sd, T + m * sd}
        pts = [mpf(0)] + sorted(x for x in pts if 0 < x < umax) + [umax]
        # scale to O(1): mp.quad's test is absolute
        sc = max(abs(h(a + (b2 - a) * f)) for a, b2 in zip(pts[:-1], pts[1:])
                 for f in (mpf(1) / 4, mpf(1) / 2, mpf(3) / 4))
        if sc == 0:
            return mpf(0)
        return ch.amp() * mp.quad(lambda u: h(u) / sc, pts) * sc


def scaled_quad(h, pts):
    """mp.quad of h over pts relative to the integrand's sampled size
    (mp.quad's test is absolute)."""
    sc = max(abs(h(a + (b - a) * f)) for a, b in zip(pts[:-1], pts[1:])
             for f in (mpf(1) / 4, mpf(1) / 2, mpf(3) / 4))
    if sc == 0:
        return mpf(0)
    return mp.quad(lambda x: h(x) / sc, pts) * sc


def value_exchange_time(ch, tau, dps=30):
    """One mobile-immobile leg after the source, in the time domain.  With
    q = R y + omega - (omega^2/beta)/(y + omega/beta) and the subordination
    of method 3, e^{-u q} = e^{-u R y} e^{-u omega} exp(a/(y + c)),
    a = u omega^2/beta, c = omega/beta, and
    L^-1[exp(a/p)] = delta(t) + sqrt(a/t) I_1(2 sqrt(a t)), so
        f(tau) = amp int_0^{tau/R} g(u) e^{-u (R mu + omega)} e^{-k t}
                 [1 + int_0^t e^{-(c + mu - k) x} sqrt(a/x) I_1(2 sqrt(a x)) dx] du,
    t = tau - R u: a double integral of positive terms, at 30 digits."""
    (kind, p), = ch.legs
    assert kind == 102
    with mp.workdps(dps):
        tau = mpf(tau)
        v, al, R, mu, L = [mpf(x) for x in p[:5]]
        om, be = mpf(p[5]), mpf(p[6])
        k = ch.k()
        c = om / be
        b = c + mu - k
        K = al * v

        def g(u):
            return L / (2 * mp.sqrt(mp.pi * K * u ** 3)) * mp.exp(-(L - v * u) ** 2 / (4 * K * u))

        def inner(t, a):
            if t <= 0:
                return mpf(0)
            pts = {t * mpf(2) ** -j for j in range(1, 12)} | {t * j / 4 for j in range(1, 4)}
            if b > 0:
                xm, wd = a / b ** 2, mp.sqrt(2 * a / b ** 3)
                for m in (0, 1, 2, 4, 8):
                    pts |= {xm - m * wd, xm + m * wd}
            pts = [mpf(0)] + sorted(x for x in pts if 0 < x < t) + [t]
            return scaled_quad(lambda x: mp.exp(-b * x) * mp.sqrt(a / x)
                               * mp.besseli(1, 2 * mp.sqrt(a * x)), pts)

        def outer(u):
            t = tau - R * u
            return g(u) * mp.exp(-u * (R * mu + om) - k * t) * (1 + inner(t, u * om * om / be))

        umax = tau / R
        T, sd = L / v, mp.sqrt(2 * al * L) / v
        pts = {umax * mpf(2) ** -j for j in range(1, 8)} | {umax * (1 - mpf(2) ** -j) for j in range(1, 8)}
        for m in (0, 0.5, 1, 2, 4, 8):
            pts |= {T - m * sd, T + m * sd}
        pts = [mpf(0)] + sorted(x for x in pts if 0 < x < umax) + [umax]
        return ch.amp() * scaled_quad(outer, pts)


# ---------------------------------------------------- plain-leg closed form
def ogata_banks(ch, tau, R_override=None):
    """One plain leg (or a storage leg with zero storage) after the source:
    amp/2 e^{-k tau} [e^{L(v-u)/2K} erfc((RL - u tau)/(2 sqrt(K R tau)))
                      + e^{L(v+u)/2K} erfc((RL + u tau)/(2 sqrt(K R tau)))],
    K = alpha v, u = v sqrt(1 + 4 K R (mu - k)/v^2) (Ogata and Banks, USGS
    Prof. Paper 411-A (1961), with decay and a first-order source by the
    shift s + k -> s)."""
    (kind, p), = ch.legs
    v, al, R, mu, L = [mpf(x) for x in p[:5]]
    if R_override is not None:
        R = R_override
    tau = mpf(tau)
    k = ch.k()
    K = al * v
    u = v * mp.sqrt(mpc(1 + 4 * K * R * (mu - k) / v ** 2))
    den = 2 * mp.sqrt(K * R * tau)
    t1 = mp.exp(L * (v - u) / (2 * K)) * mp.erfc((R * L - u * tau) / den)
    t2 = mp.exp(L * (v + u) / (2 * K)) * mp.erfc((R * L + u * tau) / den)
    return mp.re(ch.amp() / 2 * mp.exp(-k * tau) * (t1 + t2))


# ------------------------------------------------------------ one row
def agree(a, b, rel=REL_AGREE):
    with mp.workdps(60):
        return abs(a - b) <= max(rel * max(abs(a), abs(b)), ABS_AGREE)


def talbot_degree(v1):
    """Nodes (= digits) for fixed Talbot from the value's size."""
    mag = -int(mp.log10(abs(v1))) if v1 != 0 else 300
    return max(160, int(1.7 * (max(mag, 0) + 40)))


def compute_row(task):
    family, label, t, plist, checks = task
    t0_ = _time.time()
    ch = Chain(plist)
    tau = mpf(t) - mpf(ch.t0())
    if tau <= 0:
        return dict(label=label, value=mpf(0), rel=mpf(0), info="zero", secs=0.0, extra={})
    v1, dps1, lost = value_saddle(ch, tau)
    if v1 != 0 and abs(v1) < FLOOR:
        # not written: below the table's floor
        return dict(label=label, value=v1, rel=mpf(0), info="below the floor",
                    secs=_time.time() - t0_, extra={})
    M = talbot_degree(v1)
    tries = 0
    while True:
        v2 = value_talbot(ch, tau, M)
        if agree(v1, v2):
            break
        tries += 1
        if tries == 1:
            # the contour integral again at more digits
            with mp.workdps(120):
                v1b, _ = invert_saddle(ch, tau, dps1 + 40)
            v1 = v1b
            M = int(M * 1.5)
            continue
        if tries > 3:
            raise RuntimeError("%s: methods disagree: %s vs %s" %
                               (label, mp.nstr(v1, 30), mp.nstr(v2, 30)))
        M = int(M * 1.5)
    with mp.workdps(60):
        rel = abs(v1 - v2) / abs(v1) if v1 != 0 else mpf(0)
    extra = {}
    with mp.workdps(60):
        if "sub" in checks:
            v3 = value_subordination(ch, tau)
            extra["sub"] = abs(v3 - v1) / abs(v1)
            if not agree(v1, v3, mpf(10) ** -20):
                raise RuntimeError("%s: subordination disagrees: %s vs %s" %
                                   (label, mp.nstr(v1, 30), mp.nstr(v3, 30)))
        if "xsub" in checks and int(label.rsplit("_", 1)[1]) % 3 == 0 and tau <= 200:
            v3 = value_exchange_time(ch, tau, 22)
            extra["xsub"] = abs(v3 - v1) / abs(v1)
            if not agree(v1, v3, mpf(10) ** -16):
                raise RuntimeError("%s: exchange in the time domain disagrees: %s vs %s" %
                                   (label, mp.nstr(v1, 30), mp.nstr(v3, 30)))
        if "ob" in checks:
            v4 = ogata_banks(ch, tau)
            e = max(abs(v4 - v1), abs(v4 - v2)) / abs(v4)
            extra["ob"] = e
            if not e <= mpf(10) ** -25:
                raise RuntimeError("%s: zero-storage limit off the closed form: %s vs %s" %
                                   (label, mp.nstr(v1, 30), mp.nstr(v4, 30)))
        if "thin" in checks:
            (kind, p), = ch.legs
            Reff = mpf(p[2]) + mpf(p[6]) * mpf(p[8]) * mpf(p[9]) / mpf(p[5])
            v4 = ogata_banks(ch, tau, Reff)
            extra["thin"] = abs(v4 - v1) / abs(v1)
        if "thick" in checks:
            pl = list(plist)
            pl[pl.index(101.0) + 11] = 0.0
            vu, _, _ = value_saddle(Chain(pl), tau)
            extra["thick"] = abs(vu - v1) / abs(v1)
        if "tail" in checks:
            (kind, p), = ch.legs
            v, al, R, mu, L = [mpf(x) for x in p[:5]]
            A = mpf(p[6]) * mp.sqrt(mpf(p[7]) * mpf(p[8])) / mpf(p[5])
            asym = ch.amp() * A * L / (v * ch.k()) / (2 * mp.sqrt(mp.pi) * tau ** 1.5)
            extra["tail"] = v1 / asym - 1
    return dict(label=label, value=v1, rel=rel, info="dps %d lost %d talbot %d" % (dps1, lost, M),
                secs=_time.time() - t0_, extra=extra)


# ------------------------------------------------------------- the cases
def nice(x):
    return float("%.6g" % x)


def src(k, lam=0.0, M=1.0, t0=0.0, a=1.0):
    return [0.0, 7.0, k, lam, M, t0, a]


def plain(v, al, R, mu, L):
    return [1.0, 7.0, v, al, R, mu, L]


def matrix(v, al, R, mu, L, b, th, Dm, Rm, d):
    return [101.0, 12.0, v, al, R, mu, L, b, th, Dm, Rm, d]


def exchange(v, al, R, mu, L, om, be):
    return [102.0, 9.0, v, al, R, mu, L, om, be]


def divisor(d):
    return [-1.0, 3.0, d]


def cases():
    """(family, label prefix, path list, times, checks)."""
    out = []
    fr = (0.5, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 2.0)

    def add(fam, name, pl, T, factors, checks=(), t0=0.0, extra_times=()):
        times = sorted({nice(t0 + T * f) for f in factors} | set(extra_times))
        out.append((fam, name, pl, times, tuple(checks)))

    D1, D2, D3 = D_1E10, 10 * D_1E10, 100 * D_1E10   # 1e-10, 1e-9, 1e-8 m^2/s
    # ---------------------------------------------------------- matrix
    # weak coupling, unlimited: A = 0.001 sqrt(D1)/0.01 = 5.6e-3 yr^-1/2
    add("matrix", "m_unl_weak", src(0.05) + matrix(10.0, 1.0, 1.0, 0.01, 100.0, 1e-2, 0.001, D1, 1.0, 0.0),
        10.0, (0.3, 0.6) + fr + (4.0, 10.0), ("sub",))
    # moderate coupling, unlimited (A = 2.5)
    add("matrix", "m_unl_mod", src(0.05) + matrix(10.0, 1.0, 1.0, 0.01, 100.0, 1e-3, 0.01, D2, 2.0, 0.0),
        100.0, (0.05, 0.1, 0.2, 0.4, 0.7, 1.0, 1.5, 2.5, 5.0, 10.0, 30.0), ("sub",))
    # strong coupling, unlimited (A = 1685), short leg
    add("matrix", "m_unl_strong", src(1e-5) + matrix(10.0, 1.0, 1.0, 1e-6, 10.0, 1e-4, 0.3, D3, 1.0, 0.0),
        4.7e5, (0.01, 0.03, 0.1, 0.3, 0.6, 1.0, 2.0, 5.0, 20.0), ("sub",))
    # no decay: the t^-3/2 tail of an unlimited matrix
    add("matrix", "m_unl_tail", src(0.1) + matrix(10.0, 2.0, 1.0, 0.0, 50.0, 1e-3, 0.01, D1, 1.0, 0.0),
        5.0, (0.5, 1.0, 2.0, 10.0, 100.0, 1e3, 1e4, 1e5, 1e6, 1e7), ("sub", "tail"))
    # high Peclet, early times down to ~1e-200
    add("matrix", "m_unl_peclet", src(0.02) + matrix(10.0, 0.2, 1.0, 0.005, 100.0, 5e-3, 0.005, D1, 1.0, 0.0),
        10.0, (0.185, 0.2, 0.35, 0.5, 0.7, 0.85, 0.95, 1.0, 1.05, 1.15, 1.3, 1.6, 2.5), ("sub",))
    # delayed, decaying source with fraction a; thick-ish matrix of high R_m
    add("matrix", "m_unl_delayed", src(0.1, 0.02, 5.0, 3.0, 0.7) + matrix(5.0, 0.5, 2.0, 0.003, 20.0, 2e-3, 0.05, D2, 5.0, 0.0),
        60.0, (0.1, 0.3, 0.6, 1.0, 2.0, 5.0, 20.0), ("sub",), t0=3.0, extra_times=(3.0, 2.0))
    # zero porosity: the plain leg's closed form
    add("matrix", "m_zero_porosity", src(0.05) + matrix(10.0, 1.0, 1.5, 0.01, 100.0, 1e-3, 0.0, D2, 2.0, 0.0),
        15.0, (0.3, 0.7, 1.0, 1.5, 4.0), ("ob",))
    add("matrix", "m_zero_porosity_fin", src(0.2) + matrix(10.0, 0.5, 1.0, 0.02, 50.0, 1e-3, 0.0, D2, 2.0, 0.1),
        5.0, (0.4, 1.0, 3.0), ("ob",))
    # finite matrices with the moderate coupling above: thin, medium, thick
    base = (10.0, 1.0, 1.0, 0.01, 100.0, 1e-3, 0.01, D2, 2.0)
    add("matrix", "m_fin_thin", src(0.05) + matrix(*base, 1e-3),
        10.2, (0.3, 0.6, 0.9, 1.0, 1.1, 1.5, 3.0, 10.0), ("thin",))
    add("matrix", "m_fin_medium", src(0.05) + matrix(*base, 0.1),
        30.0, (0.2, 0.5, 0.8, 1.0, 1.3, 2.0, 4.0, 10.0, 30.0))
    add("matrix", "m_fin_thick", src(0.05) + matrix(*base, 2.0),
        100.0, (0.05, 0.1, 0.2, 0.4, 0.7, 1.0, 1.5, 2.5, 5.0, 10.0, 30.0))
    add("matrix", "m_fin_thick_early", src(0.05) + matrix(*base, 2.0),
        10.0, (0.6, 0.9, 1.2, 1.6, 2.0), ("thick",))
    # thin matrix, strong coupling per depth: R_eff = 1 + 0.3*1*1e-3/1e-4 = 4
    add("matrix", "m_fin_thin_strong", src(0.01) + matrix(10.0, 1.0, 1.0, 0.0, 100.0, 1e-4, 0.3, D3, 1.0, 1e-3),
        40.0, (0.4, 0.8, 1.0, 1.2, 2.0, 5.0, 20.0), ("thin",))
    # finite matrix, no decay: long time, finite capacity
    add("matrix", "m_fin_nodecay", src(0.1) + matrix(10.0, 2.0, 1.0, 0.0, 50.0, 1e-3, 0.01, D1, 1.0, 0.5),
        5.0, (1.0, 10.0, 100.0, 300.0, 1e3, 2e3, 4e3))
    # with a second plain leg and a divisor
    add("matrix", "m_two_legs_unl", src(0.05) + matrix(*base, 0.0) + plain(5.0, 2.0, 3.0, 0.01, 50.0) + divisor(2.5),
        130.0, (0.1, 0.3, 0.6, 1.0, 1.5, 3.0, 10.0))
    add("matrix", "m_two_legs_fin", src(0.05, 0.01, 2.0, 1.0, 1.0) + plain(20.0, 0.5, 1.0, 0.0, 40.0) + matrix(*base, 0.5) + divisor(4.0),
        60.0, (0.1, 0.3, 0.6, 1.0, 1.5, 3.0, 10.0), t0=1.0, extra_times=(0.5,))
    # ------------------------------------------------------- exchange
    # T_a = R L/v = 10
    ex = (10.0, 1.0, 1.0, 0.01, 100.0)
    add("exchange", "x_strong", src(0.05) + exchange(*ex, 10.0, 1.0),
        20.0, (0.3, 0.6) + fr + (4.0, 10.0))
    add("exchange", "x_moderate", src(0.05) + exchange(*ex, 0.1, 1.0),
        10.0, (0.3, 0.6) + fr + (4.0, 10.0, 30.0), ("xsub",))
    add("exchange", "x_weak", src(0.05) + exchange(*ex, 0.001, 2.0),
        10.0, (0.3, 0.6) + fr + (4.0, 10.0, 100.0), ("xsub",))
    add("exchange", "x_capacity", src(0.02) + exchange(10.0, 0.5, 1.5, 0.002, 60.0, 1.0, 5.0),
        50.0, (0.3, 0.6, 0.8, 0.9, 1.0, 1.1, 1.3, 2.0, 5.0), ("xsub",))
    add("exchange", "x_nodecay_tail", src(0.1) + exchange(10.0, 2.0, 1.0, 0.0, 50.0, 0.02, 1.0),
        5.0, (0.5, 1.0, 2.0, 5.0, 20.0, 100.0, 300.0, 1e3, 3e3), ("xsub",))
    add("exchange", "x_peclet", src(0.02) + exchange(10.0, 0.2, 1.0, 0.005, 100.0, 0.5, 0.5),
        15.0, (0.12, 0.2, 0.35, 0.5, 0.7, 0.85, 0.95, 1.0, 1.05, 1.15, 1.3, 1.6, 2.5))
    add("exchange", "x_delayed", src(0.1, 0.02, 5.0, 3.0, 0.7) + exchange(5.0, 0.5, 2.0, 0.003, 20.0, 0.05, 0.8),
        10.0, (0.2, 0.6, 1.0, 2.0, 5.0, 20.0), t0=3.0, extra_times=(3.0, 1.0))
    add("exchange", "x_zero_rate", src(0.05) + exchange(10.0, 1.0, 1.5, 0.01, 100.0, 0.0, 1.0),
        15.0, (0.3, 0.7, 1.0, 1.5, 4.0), ("ob",))
    add("exchange", "x_two_legs", src(0.05) + exchange(*ex, 0.1, 1.0) + plain(5.0, 2.0, 3.0, 0.01, 50.0) + divisor(2.5),
        50.0, (0.1, 0.3, 0.6, 1.0, 1.5, 3.0, 10.0))
    add("exchange", "x_two_legs_first_plain", src(0.05, 0.01, 2.0, 1.0, 1.0) + plain(20.0, 0.5, 1.0, 0.0, 40.0) + exchange(*ex, 2.0, 0.3) + divisor(4.0),
        16.0, (0.1, 0.3, 0.6, 1.0, 1.5, 3.0, 10.0), t0=1.0, extra_times=(0.5,))
    return out


def tasks():
    out = []
    for fam, name, pl, times, checks in cases():
        for i, t in enumerate(times):
            out.append((fam, "%s_%d" % (name, i), t, pl, checks))
    return out


def fmt_value(v):
    if v == 0:
        return "0"
    with mp.workdps(DIGITS_OUT + 10):
        return mp.nstr(v, DIGITS_OUT, min_fixed=1, max_fixed=0, strip_zeros=False)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--jobs", type=int, default=min(15, os.cpu_count() or 1))
    ap.add_argument("--out", default=os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                  "storage_reference_values.csv"))
    ap.add_argument("--only", default=None, help="label prefix (no file written)")
    args = ap.parse_args()
    mp.dps = 30
    ts = tasks()
    if args.only:
        ts = [x for x in ts if x[1].startswith(args.only)]
    labels = [x[1] for x in ts]
    assert len(labels) == len(set(labels)), "labels must be unique"
    start = _time.time()
    res = {}
    # the slow rows first
    order = sorted(ts, key=lambda x: -x[2])
    with multiprocessing.Pool(args.jobs) as pool:
        for r in pool.imap_unordered(compute_row, order):
            res[r["label"]] = r
            ex = " ".join("%s %.1e" % (k, float(v)) for k, v in r["extra"].items())
            print("%-28s %-32s rel %.1e %6.1fs %s" % (r["label"], fmt_value(r["value"]),
                                                    float(r["rel"]), r["secs"], r["info"] + " " + ex),
                  flush=True)
    # the limit checks that compare rows with each other
    worst = max(float(r["rel"]) for r in res.values())
    print("worst relative disagreement between the two inversions: %.2e" % worst)
    for r in res.values():
        if "thin" in r["extra"] and not r["extra"]["thin"] < 0.05:
            raise RuntimeError("%s: thin matrix far from its plain leg" % r["label"])
        if "thick" in r["extra"] and not r["extra"]["thick"] < 0.01:
            raise RuntimeError("%s: thick matrix far from the unlimited one" % r["label"])
        if "tail" in r["extra"] and float(r["label"].rsplit("_", 1)[1]) >= 8 \
                and not abs(r["extra"]["tail"]) < 1e-4:
            raise RuntimeError("%s: unlimited matrix off its t^-3/2 tail" % r["label"])
    print("time %.0f s" % (_time.time() - start))
    if args.only:
        return
    lines = ["family,label,time,value,path_list"]
    for fam, label, t, pl, checks in ts:
        r = res[label]
        v = r["value"]
        if v != 0 and abs(v) < FLOOR:
            continue
        lines.append("%s,%s,%r,%s,%s" % (fam, label, t, fmt_value(v), " ".join(repr(x) for x in pl)))
    with open(args.out, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("wrote %d rows to %s" % (len(lines) - 1, args.out))


if __name__ == "__main__":
    main()
