"""Summaries of a study's curves, computed block by block and merged in any
order to the same bits.

* The mean at each time is exact: the correctly rounded mean of all the
  values.  Each value is split into its binary exponent and its 53-bit
  significand; a block sums the significands of each (time, sign and
  exponent) as integers (two 26/27-bit halves, exact in float64 sums for
  blocks below 2**26 realisations), and the merged integer sums give the
  exact total as one Python integer per time.
* Streamed percentiles come from a histogram per time whose bins are the
  values' top 20 bits (sign, exponent and the first HISTOGRAM_BITS bits of
  the significand): each bin spans at most 2**-HISTOGRAM_BITS of its lower
  edge.  An order statistic is estimated by the middle of its bin, so each
  percentile (interpolated linearly between order statistics, as numpy's
  default) is within a relative error of PERCENTILE_RELATIVE_ERROR =
  2**-(HISTOGRAM_BITS + 1) (about 0.2 %) of the exact one, for values of
  magnitude at least 2**-1022 (below that, within 2**-1030 absolutely).
  The 0th and 100th are the exact minimum and maximum, and every estimate
  lies between them.  The histogram's size is bounded by the range of the
  values (256 bins per octave per time), not by the number of realisations.
* Peaks and ranks are per realisation and need no merging.
"""
from __future__ import annotations

import numpy as np

HISTOGRAM_BITS = 8
PERCENTILE_RELATIVE_ERROR = 2.0 ** -(HISTOGRAM_BITS + 1)
_HALF = 26
_SHIFT = np.uint64(52 - HISTOGRAM_BITS)
_BIN_BITS = 12 + HISTOGRAM_BITS            # sign, exponent, top significand bits
_MAX_BLOCK = 1 << 25


def block_sums(values):
    """The block's sparse sums: ``(keys, counts, high, low)`` where key =
    time * 2**_BIN_BITS + histogram bin; ``counts`` the histogram; ``high``
    and ``low`` the summed significand halves of the values in the bin's
    exponent, filled only in the exponent's first bin."""
    values = np.ascontiguousarray(values, dtype=float)
    rows, times = values.shape
    if rows > _MAX_BLOCK:
        raise ValueError(f"a block holds at most {_MAX_BLOCK} realisations, got {rows}")
    bits = values.view(np.uint64)
    top = bits >> np.uint64(52)                                 # sign and exponent
    column = np.arange(times, dtype=np.uint64) << np.uint64(12)
    coarse = (top + column).ravel().astype(np.intp)
    fraction = bits & np.uint64((1 << 52) - 1)
    significand = np.where((top & np.uint64(0x7FF)) != 0, fraction | np.uint64(1 << 52),
                           fraction).ravel()
    size = times << 12
    high = np.bincount(coarse, weights=(significand >> np.uint64(_HALF)).astype(float),
                       minlength=size)
    low = np.bincount(coarse, weights=(significand & np.uint64((1 << _HALF) - 1))
                      .astype(float), minlength=size)
    occupied = np.flatnonzero(np.bincount(coarse, minlength=size))
    lookup = np.zeros(size, dtype=np.intp)
    lookup[occupied] = np.arange(occupied.size)
    sub = (bits >> _SHIFT).ravel() & np.uint64((1 << HISTOGRAM_BITS) - 1)
    fine = (lookup[coarse] << HISTOGRAM_BITS) + sub.astype(np.intp)
    counts = np.bincount(fine, minlength=occupied.size << HISTOGRAM_BITS)
    filled = np.flatnonzero(counts)
    sub_mask = (1 << HISTOGRAM_BITS) - 1
    keys = (occupied[filled >> HISTOGRAM_BITS] << HISTOGRAM_BITS) + (filled & sub_mask)
    # an exponent's sums go with its first bin, added empty where it holds no value
    heads = occupied << HISTOGRAM_BITS
    extra = np.setdiff1d(heads, keys, assume_unique=True)
    keys = np.concatenate([keys, extra]).astype(np.int64)
    counts = np.concatenate([counts[filled], np.zeros(extra.size, dtype=np.int64)])
    order = np.argsort(keys, kind="stable")
    keys, counts = keys[order], counts[order]
    head = (keys & sub_mask) == 0
    exponent_of = keys >> HISTOGRAM_BITS
    high_sums = np.where(head, high[exponent_of], 0.0).astype(np.int64)
    low_sums = np.where(head, low[exponent_of], 0.0).astype(np.int64)
    return keys, counts.astype(np.int64), high_sums, low_sums


class SparseSums:
    """Integer sums per key, merged from blocks in any order."""

    def __init__(self, columns):
        self._chunks = []
        self._columns = columns
        self._compact = (np.empty(0, dtype=np.int64),) + \
            tuple(np.empty(0, dtype=np.int64) for _ in range(columns))
        self._pending = 0

    def add(self, keys, *columns):
        self._chunks.append((keys,) + tuple(columns))
        self._pending += keys.size
        if self._pending > 4 * self._compact[0].size + (1 << 20):
            self._merge()

    def _merge(self):
        if not self._chunks:
            return
        parts = [self._compact] + self._chunks
        keys = np.concatenate([p[0] for p in parts])
        order = np.argsort(keys, kind="stable")
        keys = keys[order]
        starts = np.flatnonzero(np.r_[True, keys[1:] != keys[:-1]])
        merged = [keys[starts]]
        for c in range(1, self._columns + 1):
            column = np.concatenate([p[c] for p in parts])[order]
            merged.append(np.add.reduceat(column, starts) if keys.size else column)
        self._compact = tuple(merged)
        self._chunks, self._pending = [], 0

    def result(self):
        self._merge()
        return self._compact


def exact_means(keys, high, low, realisations, times):
    """The correctly rounded mean per time from the merged sums."""
    totals = [0] * times
    for key, h, l in zip(keys.tolist(), high.tolist(), low.tolist()):
        if not (h or l):
            continue
        time, coarse = key >> _BIN_BITS, (key >> HISTOGRAM_BITS) & 0xFFF
        exponent = max(coarse & 0x7FF, 1) - 1
        term = ((h << _HALF) + l) << exponent
        totals[time] += -term if coarse & 0x800 else term
    scale = realisations << 1074
    return np.array([total / scale for total in totals], dtype=float)


def _bin_middles(bins):
    """Middle of each histogram bin (0 for the bins that hold 0)."""
    magnitude = bins & ((1 << (_BIN_BITS - 1)) - 1)
    lower = (magnitude.astype(np.uint64) << _SHIFT).view(np.float64)
    upper = ((magnitude + 1).astype(np.uint64) << _SHIFT).view(np.float64)
    middle = np.where(magnitude == 0, 0.0, lower + 0.5 * (upper - lower))
    return np.where(bins >> (_BIN_BITS - 1) != 0, -middle, middle)


def streamed_percentiles(keys, counts, percentiles, realisations, times, minimum, maximum):
    """Percentiles per time from the merged histogram (see the module's
    error bound), shape (percentiles, times)."""
    out = np.empty((len(percentiles), times))
    time_of = keys >> _BIN_BITS
    bounds = np.searchsorted(time_of, np.arange(times + 1))
    positions = np.array(percentiles) / 100.0 * (realisations - 1)
    below = np.floor(positions).astype(np.int64)
    above = np.minimum(below + 1, realisations - 1)
    share = positions - below
    for t in range(times):
        lo, hi = bounds[t], bounds[t + 1]
        middles = _bin_middles(keys[lo:hi] & ((1 << _BIN_BITS) - 1))
        kept = counts[lo:hi] > 0
        middles, held = middles[kept], counts[lo:hi][kept]
        order = np.argsort(middles, kind="stable")
        middles, cumulative = middles[order], np.cumsum(held[order])
        first = middles[np.searchsorted(cumulative, below, side="right")]
        second = middles[np.searchsorted(cumulative, above, side="right")]
        estimate = first + share * (second - first)
        out[:, t] = np.clip(estimate, minimum[t], maximum[t])
    for i, p in enumerate(percentiles):
        if p == 0.0:
            out[i] = minimum
        elif p == 100.0:
            out[i] = maximum
    return out


def exact_percentiles(values, percentiles):
    """numpy's percentiles (linear interpolation) over realisations."""
    return np.percentile(values, percentiles, axis=0)


def peaks(values, times):
    """Each realisation's largest value on the time grid and its (first) time."""
    index = np.argmax(values, axis=1)
    return values[np.arange(values.shape[0]), index], np.asarray(times)[index]


def rank_correlations(peak_values, samples):
    """Spearman's rank correlation of the peak values with each column of the
    samples (average ranks for ties; NaN for a constant column)."""
    from scipy.stats import rankdata
    x = rankdata(peak_values)
    x = x - x.mean()
    out = np.full(samples.shape[1], np.nan)
    for j in range(samples.shape[1]):
        y = rankdata(samples[:, j])
        y = y - y.mean()
        denominator = np.sqrt(np.dot(x, x) * np.dot(y, y))
        if denominator > 0.0:
            out[j] = np.dot(x, y) / denominator
    return out
