"""Which sampled parameters drive an output: rank correlations over the
realisations.

* Spearman's rank correlation of each parameter with each output (the
  value at a time, or the peak): Pearson's correlation of their ranks
  (average ranks for ties).
* The partial rank correlation: the same, once the linear effect of the
  other parameters' ranks is taken out of both.  It is read off the inverse
  P of the rank correlation matrix of the parameters and the output:
  -P[j, y] / sqrt(P[j, j] P[y, y]).

A parameter or an output that is constant over the realisations (a fixed
value, a curve that is 0 before its arrival) has no correlation: NaN.  So
has every partial correlation of an output whose parameters' ranks are
collinear (as many parameters as realisations, or two that move together
exactly).
"""
from __future__ import annotations

import numpy as np

SUBSET_BYTES = 1 << 26          # curves a streamed study keeps for its sensitivities in time
_CHUNK_BYTES = 1 << 25          # ranks of the outputs held at once
_COLLINEAR = 1e12               # condition number past which partials are NaN


def realisations_in_time(study):
    """How many realisations (the first ones) the sensitivities in time are
    taken over: all when the curves are kept, else as many as SUBSET_BYTES
    of curves hold."""
    if study.keep_curves:
        return study.realisations
    return min(study.realisations, max(1, SUBSET_BYTES // (8 * study.times.size)))


def _centred_ranks(columns, threads):
    """Average ranks of each column, less their mean; the columns are ranked
    on ``threads`` threads (numpy's sorts release the interpreter lock)."""
    from concurrent.futures import ThreadPoolExecutor
    from scipy.stats import rankdata
    columns = np.asarray(columns, dtype=float)
    ranks = np.empty(columns.shape)

    def rank(j):
        ranks[:, j] = rankdata(columns[:, j])
        ranks[:, j] -= ranks[:, j].mean()

    threads = min(threads, columns.shape[1])
    if threads > 1 and columns.shape[0] >= 4096:
        with ThreadPoolExecutor(max_workers=threads) as pool:
            list(pool.map(rank, range(columns.shape[1])))
    else:
        for j in range(columns.shape[1]):
            rank(j)
    return ranks


class RankSensitivity:
    """The parameters' ranks of one study, against which outputs are
    correlated a few columns at a time, on ``threads`` threads."""

    def __init__(self, samples, threads=1):
        self.threads = threads
        self.ranks = _centred_ranks(np.asarray(samples, dtype=float), threads)
        self.squares = np.einsum("ij,ij->j", self.ranks, self.ranks)
        self.live = np.flatnonzero(self.squares > 0.0)
        scale = np.sqrt(self.squares[self.live])
        inner = self.ranks[:, self.live].T @ self.ranks[:, self.live]
        self.correlation = inner / np.outer(scale, scale)
        self.collinear = self.live.size >= self.ranks.shape[0] or \
            (self.live.size and np.linalg.cond(self.correlation) > _COLLINEAR)

    def columns_per_pass(self):
        return max(1, _CHUNK_BYTES // (8 * max(1, self.ranks.shape[0])))

    def correlate(self, outputs):
        """(Spearman, partial) correlations, each (parameters, outputs), of
        the columns of ``outputs`` (realisations x outputs)."""
        outputs = np.asarray(outputs, dtype=float).reshape(self.ranks.shape[0], -1)
        count, d = outputs.shape[1], self.ranks.shape[1]
        spearman, partial = np.full((d, count), np.nan), np.full((d, count), np.nan)
        if not self.live.size:
            return spearman, partial
        y = _centred_ranks(outputs, self.threads)
        y_squares = np.einsum("ij,ij->j", y, y)
        cross = self.ranks[:, self.live].T @ y
        varying = np.flatnonzero(y_squares > 0.0)
        scale = np.sqrt(np.outer(self.squares[self.live], y_squares[varying]))
        spearman[np.ix_(self.live, varying)] = cross[:, varying] / scale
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
