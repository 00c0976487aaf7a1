"""Summaries of a study's curves, computed block by block and merged in any
order to the same bits.

* The mean at each time is exact: the correctly rounded mean of all the
  values.  Each value is split into its binary exponent and its 53-bit
  significand; the significands of each (time, sign and exponent) are
  summed as integers (two 26/27-bit halves: float64 sums within a block of
  fewer than 2**26 realisations, exact, then int64, exact below 2**36
  realisations),
  and the merged sums give the exact total as one Python integer per time.
* Streamed percentiles come from a histogram per time whose bins are the
  values' top 20 bits (sign, exponent and the first HISTOGRAM_BITS bits of
  the significand): each bin spans at most 2**-HISTOGRAM_BITS of its lower
  edge.  An order statistic is estimated by the middle of its bin, so each
  percentile (interpolated linearly between order statistics, as numpy's
  default) is within a relative error of PERCENTILE_RELATIVE_ERROR =
  2**-(HISTOGRAM_BITS + 1) (about 0.2 %) of the exact one, for values of
  magnitude at least 2**-1022 (below that, within 2**-1030 absolutely).
  The 0th and 100th are the exact minimum and maximum, and every estimate
  lies between them.  The histogram holds 256 counts per occupied octave
  and time: its size follows the range of the values, not their number.
* Peaks and ranks are per realisation and need no merging.
"""
from __future__ import annotations

import numpy as np

HISTOGRAM_BITS = 8
PERCENTILE_RELATIVE_ERROR = 2.0 ** -(HISTOGRAM_BITS + 1)
_HALF = 26
_SHIFT = np.uint64(52 - HISTOGRAM_BITS)
_BIN_BITS = 12 + HISTOGRAM_BITS            # sign, exponent, top significand bits
def block_parts(values):
    """A block's sums, ready to merge into a Histogram: ``(ids, high, low,
    keys, counts)`` -- the occupied coarse bins (time * 4096 + sign and
    exponent, sorted), the summed significand halves of their values (exact:
    float64 sums of integers below 2**53), the occupied fine bins (coarse
    bin * 2**HISTOGRAM_BITS + the next significand bits, sorted) and their
    counts."""
    values = np.ascontiguousarray(values, dtype=float)
    rows, times = values.shape
    if rows >= 1 << 26:
        raise ValueError(f"a block holds fewer than 2**26 realisations, got {rows}")
    bits = values.view(np.uint64)
    column = np.arange(times, dtype=np.uint64) << np.uint64(12)
    fine = (((bits >> np.uint64(52)) + column) << np.uint64(HISTOGRAM_BITS)) | \
        ((bits >> _SHIFT) & np.uint64((1 << HISTOGRAM_BITS) - 1))
    keys, inverse, counts = np.unique(fine.ravel().view(np.int64), return_inverse=True,
                                      return_counts=True)
    del fine
    coarse = keys >> HISTOGRAM_BITS
    starts = np.flatnonzero(np.r_[True, coarse[1:] != coarse[:-1]])
    ids = coarse[starts]
    owner = np.repeat(np.arange(ids.size), np.diff(np.r_[starts, coarse.size]))[inverse]
    del inverse
    normal = (bits & np.uint64(0x7FF << 52)) != 0
    significand = ((bits & np.uint64((1 << 52) - 1)) |
                   (normal.astype(np.uint64) << np.uint64(52))).ravel()
    del normal
    high = np.bincount(owner, weights=(significand >> np.uint64(_HALF)).astype(float),
                       minlength=ids.size)
    low = np.bincount(owner, weights=(significand & np.uint64((1 << _HALF) - 1)).astype(float),
                      minlength=ids.size)
    counts = counts.astype(np.uint16 if rows < 1 << 16 else np.uint32)
    return ids, high.astype(np.int64), low.astype(np.int64), keys, counts


class Histogram:
    """Per occupied coarse bin (a time, a sign and a binary exponent): the
    counts of its fine bins and the exact sums of its values' significands.
    Merging adds integers, so any order of blocks gives the same result;
    its size follows the range of the values, not their number.  Rows are
    kept in the order they first appeared, with room to grow."""

    def __init__(self):
        self._size = 0
        self._ids = np.empty(0, dtype=np.int64)
        self._counts = np.empty((0, 1 << HISTOGRAM_BITS), dtype=np.int64)
        self._sums = np.empty((0, 2), dtype=np.int64)     # significand halves
        self._order = np.empty(0, dtype=np.int64)         # rows by id

    @property
    def ids(self):
        return self._ids[:self._size][self._order]

    def _rows(self, ids):
        """Rows of ids (sorted, unique), made for those not yet here."""
        known = self._ids[:self._size][self._order]
        place = np.searchsorted(known, ids)
        found = place < known.size
        found[found] = known[place[found]] == ids[found]
        rows = np.empty(ids.size, dtype=np.int64)
        rows[found] = self._order[place[found]]
        new = ids[~found]
        if new.size:
            end = self._size + new.size
            if end > self._ids.size:
                capacity = max(end, 2 * self._ids.size, 64)
                for name in ("_ids", "_counts", "_sums"):
                    old = getattr(self, name)
                    grown = np.zeros((capacity,) + old.shape[1:], dtype=old.dtype)
                    grown[:self._size] = old[:self._size]
                    setattr(self, name, grown)
            self._ids[self._size:end] = new
            rows[~found] = np.arange(self._size, end)
            self._size = end
            self._order = np.argsort(self._ids[:end], kind="stable")
        return rows

    def add(self, ids, high, low, keys, counts):
        """Adds a block's parts (see block_parts)."""
        rows = self._rows(ids)
        self._sums[rows, 0] += high
        self._sums[rows, 1] += low
        # keys are sorted, so each id's fine bins are one run of them
        runs = np.diff(np.searchsorted(keys >> HISTOGRAM_BITS, ids), append=keys.size)
        place = np.repeat(rows << HISTOGRAM_BITS, runs) | (keys & ((1 << HISTOGRAM_BITS) - 1))
        self._counts.reshape(-1)[place] += counts

    def means(self, realisations, times):
        """The correctly rounded mean per time."""
        totals = [0] * times
        sums = self._sums[:self._size][self._order]
        for key, h, l in zip(self.ids.tolist(), sums[:, 0].tolist(), sums[:, 1].tolist()):
            if not (h or l):
                continue
            time, coarse = key >> 12, key & 0xFFF
            exponent = max(coarse & 0x7FF, 1) - 1     # value * 2**1074 = significand << this
            term = ((h << _HALF) + l) << exponent
            totals[time] += -term if coarse & 0x800 else term
        scale = realisations << 1074
        return np.array([total / scale for total in totals], dtype=float)

    def percentiles(self, percentiles, realisations, times, minimum, maximum):
        """Percentiles per time (see the module's error bound), shape
        (percentiles, times)."""
        out = np.empty((len(percentiles), times))
        fine = 1 << HISTOGRAM_BITS
        ids = self.ids
        counts = self._counts[:self._size][self._order]
        bounds = np.searchsorted(ids >> 12, np.arange(times + 1))
        positions = np.array(percentiles) / 100.0 * (realisations - 1)
        below = np.floor(positions).astype(np.int64)
        above = np.minimum(below + 1, realisations - 1)
        share = positions - below
        for t in range(times):
            lo, hi = bounds[t], bounds[t + 1]
            bins = (((ids[lo:hi] & 0xFFF) << HISTOGRAM_BITS)[:, None]
                    + np.arange(fine)[None, :]).ravel()
            held = counts[lo:hi].ravel()
            kept = held > 0
            middles, held = _bin_middles(bins[kept]), held[kept]
            order = np.argsort(middles, kind="stable")
            middles, cumulative = middles[order], np.cumsum(held[order])
            first = middles[np.searchsorted(cumulative, below, side="right")]
            second = middles[np.searchsorted(cumulative, above, side="right")]
            out[:, t] = np.clip(first + share * (second - first), minimum[t], maximum[t])
        for i, p in enumerate(percentiles):
            if p == 0.0:
                out[i] = minimum
            elif p == 100.0:
                out[i] = maximum
        return out


def _bin_middles(bins):
    """Middle of each fine bin (0 for the bins that hold 0)."""
    magnitude = bins & ((1 << (_BIN_BITS - 1)) - 1)
    lower = (magnitude.astype(np.uint64) << _SHIFT).view(np.float64)
    upper = ((magnitude + 1).astype(np.uint64) << _SHIFT).view(np.float64)
    middle = np.where(magnitude == 0, 0.0, lower + 0.5 * (upper - lower))
    return np.where(bins >> (_BIN_BITS - 1) != 0, -middle, middle)


def exact_percentiles(values, percentiles):
    """numpy's percentiles (linear interpolation) over realisations."""
    return np.percentile(values, percentiles, axis=0)
