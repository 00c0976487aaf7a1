"""Which sampled parameters drive an output: rank correlations over the
realisations.

* Spearman's rank correlation of each parameter with each output (the
  value at a time, or the peak): Pearson's correlation of their ranks
  (average ranks for ties).
* The partial rank correlation: the same, once the linear effect of the
  other parameters' ranks is taken out of both.  It is read off the inverse
  P of the rank correlation matrix of the parameters and the output:
  -P[j, y] / sqrt(P[j, j] P[y, y]).

Ranks are held as integers (twice the average rank less n + 1: centred, and
whole for ties), and their sums of products are exact, so the correlations
are the same bits however the realisations were computed, and need only one
column in memory at a time: each parameter's ranks go to a scratch array
(a file beside the study's output, or memory), which every output's ranks
are then multiplied with a slab of rows at a time.

A parameter or an output that is constant over the realisations (a fixed
value, a curve that is 0 before its arrival) has no correlation: NaN.  So
has every partial correlation of an output whose parameters' ranks are
collinear (as many parameters as realisations, or two that move together
exactly).
"""
from __future__ import annotations

import tempfile

import numpy as np

SUBSET_BYTES = 1 << 26          # curves a streamed study keeps for its sensitivities in time
RANKS_BYTES = 1 << 25           # the ranks of outputs held at once
RANK_BYTES_PER_REALISATION = 25  # ranking one column: its values, order and ranks, and a flag
_COLLINEAR = 1e12               # condition number past which partials are NaN
_SLAB = 1 << 15                 # rows per exact product: every partial sum stays below 2**53
_SPLIT = 19                     # a rank = high * 2**19 + low, low in [0, 2**19)
_FOLD = 1 << 9                  # slabs summed in int64 before the sums go to Python integers
_PIECE = 1 << 20                # values handled at once in a column's ranking


def realisations_in_time(study):
    """How many realisations (the first ones) the sensitivities in time are
    taken over: all when the curves are kept, else as many as SUBSET_BYTES
    of curves hold."""
    if study.keep_curves:
        return study.realisations
    return min(study.realisations, max(1, SUBSET_BYTES // (8 * study.columns)))


def centred_ranks(column, out=None):
    """Twice the average rank (from 1) of each value, less n + 1, as int64
    (into ``out`` when given): whole numbers that sum to 0.  Memory beside
    the values and the ranks: their order and a flag per value."""
    column = np.asarray(column, dtype=float)
    n = column.size
    order = np.argsort(column)
    ranks = np.empty(n, dtype=np.int64) if out is None else out
    ties = np.zeros(n, dtype=bool)          # value at sorted place i equals the next one
    for begin in range(0, n - 1, _PIECE):
        end = min(begin + _PIECE, n - 1)
        ties[begin:end] = column[order[begin:end]] == column[order[begin + 1:end + 1]]
    if not ties.any():
        for begin in range(0, n, _PIECE):
            end = min(begin + _PIECE, n)
            ranks[order[begin:end]] = np.arange(2 * begin + 1 - n, 2 * end + 1 - n, 2)
        return ranks
    # A run of equal values at sorted places f..l has the average rank
    # (f + l) / 2 + 1, that is f + l + 1 - n centred and doubled.
    first = np.flatnonzero(np.r_[True, ~ties[:-1]])
    last = np.r_[first[1:] - 1, n - 1]
    ranks[order] = np.repeat(first + last + 1 - n, last - first + 1)
    return ranks


def _halves(ranks):
    """(high, low) of int64 ranks as floats: rank = high * 2**_SPLIT + low."""
    return (ranks >> _SPLIT).astype(float), (ranks & ((1 << _SPLIT) - 1)).astype(float)


class ExactProducts:
    """Exact sums over the realisations of the products of two sets of
    integer columns (each |rank| < 2**36), added a slab of rows at a time:
    split into halves, each slab's products sum in floating point without
    rounding (every partial sum is an integer below 2**53), in any order."""

    def __init__(self, left, right):
        self._parts = np.zeros((3, left, right), dtype=np.int64)    # high high, cross, low low
        self._slabs = 0
        self.total = np.zeros((left, right), dtype=object)

    def add(self, a, b):
        (ah, al), (bh, bl) = _halves(a), _halves(b)
        self._parts[0] += (ah.T @ bh).astype(np.int64)
        self._parts[1] += (ah.T @ bl).astype(np.int64) + (al.T @ bh).astype(np.int64)
        self._parts[2] += (al.T @ bl).astype(np.int64)
        self._slabs += 1
        if self._slabs == _FOLD:
            self._fold()

    def _fold(self):
        high, cross, low = (part.astype(object) for part in self._parts)
        self.total = self.total + (high << (2 * _SPLIT)) + (cross << _SPLIT) + low
        self._parts[:] = 0
        self._slabs = 0

    def sums(self):
        self._fold()
        return self.total


class _MemoryScratch:
    def __init__(self, rows, columns):
        self.array = np.empty((rows, columns), dtype=np.int64)
        self.shape = self.array.shape

    def write_column(self, j, values):
        self.array[:, j] = values

    def rows(self, start, stop):
        return self.array[start:stop]

    def close(self):
        self.array = None


class _FileScratch:
    """Columns of int64 one after another in an unnamed temporary file,
    read back a slab of rows at a time (plain reads: no mapping, so its
    pages do not count in this process's memory)."""

    def __init__(self, rows, columns, folder):
        self.file = tempfile.TemporaryFile(dir=folder)
        self.shape = (rows, columns)

    def write_column(self, j, values):
        self.file.seek(8 * j * self.shape[0])
        self.file.write(np.ascontiguousarray(values, dtype=np.int64).tobytes())

    def rows(self, start, stop):
        out = np.empty((stop - start, self.shape[1]), dtype=np.int64)
        for j in range(self.shape[1]):
            self.file.seek(8 * (j * self.shape[0] + start))
            out[:, j] = np.frombuffer(self.file.read(8 * (stop - start)), dtype=np.int64)
        return out

    def close(self):
        self.file.close()


class RankSensitivity:
    """The parameters' ranks of one study, against which outputs are
    correlated a few columns at a time, on ``threads`` threads.
    ``parameter(j)`` gives column j of the samples; the ranks go to a file
    in ``folder`` (else memory)."""

    def __init__(self, parameter, realisations, parameters, *, threads=1, folder=None):
        self.count, self.threads = realisations, threads
        self.scratch = _FileScratch(realisations, parameters, folder) if folder is not None \
            else _MemoryScratch(realisations, parameters)
        for j in range(parameters):
            self.scratch.write_column(j, centred_ranks(parameter(j)))
        sums, _ = self._exact_sums(None)
        self.squares = np.diagonal(sums).copy()
        self.live = np.flatnonzero(self.squares > 0)
        live = sums[np.ix_(self.live, self.live)].astype(float)
        scale = np.sqrt(self.squares[self.live].astype(float))
        self.correlation = live / np.outer(scale, scale)
        self.collinear = self.live.size >= realisations or \
            (self.live.size and np.linalg.cond(self.correlation) > _COLLINEAR)

    @classmethod
    def of_samples(cls, samples, threads=1):
        """The ranks of a (realisations x parameters) array, in memory."""
        samples = np.asarray(samples, dtype=float)
        return cls(lambda j: samples[:, j], samples.shape[0], samples.shape[1],
                   threads=threads)

    def close(self):
        self.scratch.close()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def columns_per_pass(self):
        return max(1, RANKS_BYTES // (16 * max(1, self.count)))

    def _output_ranks(self, outputs):
        from concurrent.futures import ThreadPoolExecutor
        ranks = np.empty(outputs.shape, dtype=np.int64)

        def rank(k):
            if outputs.shape[1] == 1:
                centred_ranks(outputs[:, 0], out=ranks[:, 0])
            else:
                ranks[:, k] = centred_ranks(outputs[:, k])

        threads = min(self.threads, outputs.shape[1])
        if threads > 1 and outputs.shape[0] >= 4096:
            with ThreadPoolExecutor(max_workers=threads) as pool:
                list(pool.map(rank, range(outputs.shape[1])))   # numpy's sorts release the GIL
        else:
            for k in range(outputs.shape[1]):
                rank(k)
        return ranks

    def _exact_sums(self, y):
        """Exact sums over the realisations of the products of the
        parameters' ranks with the columns of ``y`` (with themselves when y
        is None), and of y's squares."""
        d = self.scratch.shape[1]
        count = d if y is None else y.shape[1]
        cross, own = ExactProducts(d, count), ExactProducts(1, count)
        for start in range(0, self.count, _SLAB):
            stop = min(start + _SLAB, self.count)
            slab = self.scratch.rows(start, stop)
            other = slab if y is None else y[start:stop]
            cross.add(slab, other)
            _squares(own, other)
        return cross.sums(), own.sums()[0]

    def correlate(self, outputs):
        """(Spearman, partial) correlations, each (parameters, outputs), of
        the columns of ``outputs`` (realisations x outputs)."""
        outputs = np.asarray(outputs, dtype=float).reshape(self.count, -1)
        count, d = outputs.shape[1], self.squares.size
        spearman, partial = np.full((d, count), np.nan), np.full((d, count), np.nan)
        if not self.live.size:
            return spearman, partial
        y = self._output_ranks(outputs)
        del outputs
        cross, y_squares = self._exact_sums(y)
        varying = np.flatnonzero(y_squares > 0)
        scale = np.sqrt(np.outer(self.squares[self.live].astype(float),
                                 y_squares[varying].astype(float)))
        spearman[np.ix_(self.live, varying)] = \
            cross[np.ix_(self.live, varying)].astype(float) / scale
        if self.collinear:
            return spearman, partial
        k = self.live.size
        if k == 1:                  # no other parameter to take out
            partial[:, varying] = spearman[:, varying]
            return spearman, partial
        matrix = np.empty((k + 1, k + 1))
        matrix[:k, :k] = self.correlation
        matrix[k, k] = 1.0
        for column in varying:
            matrix[:k, k] = matrix[k, :k] = spearman[self.live, column]
            if np.linalg.cond(matrix) > _COLLINEAR:
                continue            # the output is a function of the parameters' ranks
            inverse = np.linalg.inv(matrix)
            partial[self.live, column] = -inverse[:k, k] / np.sqrt(np.diag(inverse)[:k] *
                                                                   inverse[k, k])
        return spearman, partial


def _squares(products, ranks):
    """Adds each column's sum of squares (a 1 x columns ExactProducts)."""
    high, low = _halves(ranks)
    products._parts[0] += (high * high).sum(axis=0).astype(np.int64)
    products._parts[1] += (2 * high * low).sum(axis=0).astype(np.int64)
    products._parts[2] += (low * low).sum(axis=0).astype(np.int64)
    products._slabs += 1
    if products._slabs == _FOLD:
        products._fold()
