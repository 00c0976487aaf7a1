"""Each realisation's peak, located between the times of the grid.

Method.  The grid's largest value C(t_i) brackets the peak: the engine's
time derivative C'(t_i) says on which side of t_i it lies, and the
neighbouring grid time on that side closes the bracket [a, b] over which
the logarithmic derivative h = C'/C changes sign (h is smooth where C
spans hundreds of decades, as between the front and the tail of a coarse
grid, where C' itself would make a secant useless).  Its root is found by
the secant method through the last two points, kept inside the bracket
(each new point replaces the end of the same sign): a secant step that
leaves the bracket, or is not below half the step before the last, is
replaced by bisection, so that the search converges superlinearly on a
smooth peak and never much slower than bisection.  An end where C
underflows to 0 (before the front, far in a tail) has no logarithmic
derivative: the search bisects until both ends have one, and a new time
where C is 0 replaces the end of smaller C.

The search stops at a point where C' is within the engine's own error
estimate of 0, or h is exactly 0, or the step is below PEAK_TIME_RELATIVE
of the time: the peak is that point, its value from the same evaluation.
Near the peak C ~ C* - a (t - t*)^2 / 2, so an error e in C' moves the root
by e / a: with the engine's derivative right to about 1e-12 of C / t, the
time is right to about 1e-12 of the peak's width, and the value to the
engine's accuracy.  After MAX_PEAK_STEPS evaluations the peak is the
largest value seen.

The peak stays at the grid's largest value when that is at an end of the
grid and the curve still rises (or falls) out of it, when the derivative is
0 there, when the two ends of the bracket do not differ in sign (several
extrema within one grid step), and when the engine refuses a time.
"""
from __future__ import annotations

import numpy as np

from .. import _engine

PEAK_TIME_RELATIVE = 1e-13     # a step this small, relative to the time, ends the search
MAX_PEAK_STEPS = 100           # evaluations per peak, at most (bisection of a grid step to
                               # the rounding of a double takes about 50)
_SLOW = 0.5                    # a secant step must be below this share of the step before last


class _Point:
    """The chain at one time: its value, its logarithmic derivative (None
    where the value is 0) and whether the derivative is 0 within its error."""
    __slots__ = ("time", "value", "log_slope", "flat")

    def __init__(self, time, value, slope, slope_error):
        self.time, self.value = time, value
        self.log_slope = slope / value if value > 0.0 else None
        self.flat = slope == 0.0 or abs(slope) <= slope_error


def _point(path_list, time, tolerance):
    """The chain's _Point at one time, or None when the engine refuses it."""
    values, _, _, _, slopes, slope_errors, status, _ = _engine.evaluate_gradient(
        path_list, np.array([time]), tolerance)
    if status < 0 or not (np.isfinite(values[0]) and np.isfinite(slopes[0])):
        return None
    return _Point(float(time), float(values[0]), float(slopes[0]), float(slope_errors[0]))


def _rising(point, other):
    """Whether C rises at ``point``; at a zero value, the opposite of the
    bracket's other end."""
    if point.log_slope is None:
        return not other.log_slope > 0.0
    return point.log_slope > 0.0


def _root(path_list, first, second, best, tolerance):
    """The peak within the bracket whose ends are the _Points first and
    second, whose logarithmic derivatives differ in sign; ``best`` is the
    largest (value, time) seen."""
    if first.log_slope is None and second.log_slope is None or \
            _rising(first, second) == _rising(second, first):
        return best
    previous, last = first, second      # the secant's two points
    steps = [abs(second.time - first.time)] * 2
    for _ in range(MAX_PEAK_STEPS):
        a, b = sorted((first.time, second.time))
        x = None
        if previous.log_slope is not None and last.log_slope is not None and \
                previous.log_slope != last.log_slope:
            x = last.time - last.log_slope * (last.time - previous.time) / \
                (last.log_slope - previous.log_slope)
            if not (a < x < b and abs(x - last.time) <= _SLOW * steps[0]):
                x = None
        if x is None:
            x = 0.5 * (a + b)
            if not a < x < b:
                return last.value, last.time    # the bracket is one rounding wide
        steps = [steps[1], abs(x - last.time)]
        point = _point(path_list, x, tolerance)
        if point is None:
            return best
        if point.value > best[0]:
            best = (point.value, x)
        if point.flat or point.log_slope == 0.0:
            return point.value, x
        if point.log_slope is None:             # underflow: the end of smaller C moves
            replaces_first = first.value < second.value
        else:
            replaces_first = (point.log_slope > 0.0) == _rising(first, second)
        if replaces_first:
            first = point
        else:
            second = point
        previous, last = last, point
        if steps[1] <= PEAK_TIME_RELATIVE * abs(x):
            return point.value, x
    return best


def refine_peak(path_list, times, values, tolerance):
    """(peak value, peak time) of one realisation whose values on the grid
    ``times`` are ``values``."""
    i = int(np.argmax(values))
    best = (float(values[i]), float(times[i]))
    here = _point(path_list, times[i], tolerance)
    if here is None or here.flat or here.log_slope is None:
        return best
    j = i + 1 if here.log_slope > 0.0 else i - 1
    if not 0 <= j < len(times):
        return best                # still rising (falling) out of the grid
    there = _point(path_list, times[j], tolerance)
    if there is None:
        return best
    return _root(path_list, there, here, best, tolerance)


def refine_peaks(rows, times, values, tolerance):
    """Peak values and times of every row (a path list each) from its
    values on the grid."""
    count = rows.shape[0]
    peak_value, peak_time = np.empty(count), np.empty(count)
    times = np.asarray(times, dtype=float)
    for r in range(count):
        peak_value[r], peak_time[r] = refine_peak(rows[r], times, values[r], tolerance)
    return peak_value, peak_time
