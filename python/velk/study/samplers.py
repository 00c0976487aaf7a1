"""Unit points of a study's design, realisation by realisation.

``unit_points(sampler, seed, realisations, dimensions, start, stop)`` gives
the points of realisations ``start`` to ``stop - 1`` of the whole design:
the same numbers, bit for bit, however the design is cut into blocks, since
each depends only on the seed, the design's size and its own index.

* ``random``: numpy's PCG64 generators.  The design is cut into fixed
  stretches of ``STREAM_BLOCK`` realisations; stretch k draws from
  ``SeedSequence(seed, spawn_key=(0, k))`` (the k-th child a
  ``SeedSequence(...).spawn`` would give), whatever blocks a run uses.
* ``lhs``: a Latin hypercube over all the realisations: in each dimension
  realisation i lies in stratum ``perm(i)`` of ``realisations`` equal
  strata, at a uniform offset within it drawn as for ``random``.  ``perm``
  is a keyed pseudo-random permutation of 0..n-1 (a balanced Feistel
  network with cycle walking), computed per index, so the design needs no
  memory that grows with the number of realisations, unlike drawing it
  whole with ``scipy.stats.qmc.LatinHypercube``.
* ``sobol``: ``scipy.stats.qmc.Sobol`` scrambled with a generator of
  ``SeedSequence(seed, spawn_key=(2,))``, fast-forwarded to ``start``.
"""
from __future__ import annotations

import threading
import warnings

import numpy as np

SAMPLERS = ("lhs", "sobol", "random")
STREAM_BLOCK = 1024
_FEISTEL_ROUNDS = 6
_SOBOL_LOCK = threading.Lock()


def _generator(seed, *key):
    return np.random.Generator(np.random.PCG64(np.random.SeedSequence(seed, spawn_key=key)))


def uniform_stream(seed, stream, dimensions, start, stop):
    """Uniform [0, 1) numbers of realisations start..stop-1, one row each,
    from the fixed stretches of stream ``stream``."""
    out = np.empty((stop - start, dimensions))
    first, last = start // STREAM_BLOCK, (stop - 1) // STREAM_BLOCK if stop > start else -1
    for block in range(first, last + 1):
        rows = _generator(seed, stream, block).random((STREAM_BLOCK, dimensions))
        begin = block * STREAM_BLOCK
        lo, hi = max(start, begin), min(stop, begin + STREAM_BLOCK)
        out[lo - start:hi - start] = rows[lo - begin:hi - begin]
    return out


def _mix(x, key):
    """A 64-bit mixing of x (uint64 array) under key (splitmix64's finaliser)."""
    with np.errstate(over="ignore"):
        x = x ^ key
        x = (x ^ (x >> np.uint64(30))) * np.uint64(0xBF58476D1CE4E5B9)
        x = (x ^ (x >> np.uint64(27))) * np.uint64(0x94D049BB133111EB)
        return x ^ (x >> np.uint64(31))


def permutation(indices, size, keys):
    """A pseudo-random permutation of 0..size-1, keyed by ``keys`` (one uint64
    per round), applied to ``indices``: a Feistel network over 2h bits
    (2**(2h) >= size) and cycle walking back into range."""
    half = max(1, (max(int(size) - 1, 1).bit_length() + 1) // 2)
    mask = np.uint64((1 << half) - 1)
    shift = np.uint64(half)
    x = np.asarray(indices, dtype=np.uint64).copy()
    todo = np.ones(x.shape, dtype=bool)
    while True:
        y = x[todo]
        left, right = y >> shift, y & mask
        for key in keys:
            left, right = right, left ^ (_mix(right, key) & mask)
        y = (left << shift) | right
        x[todo] = y
        todo[todo] = y >= np.uint64(size)
        if not todo.any():
            return x.astype(np.int64)


def _lhs(seed, realisations, dimensions, start, stop):
    keys = np.random.SeedSequence(seed, spawn_key=(1,)).generate_state(
        dimensions * _FEISTEL_ROUNDS, dtype=np.uint64).reshape(dimensions, _FEISTEL_ROUNDS)
    offsets = uniform_stream(seed, 0, dimensions, start, stop)
    indices = np.arange(start, stop, dtype=np.uint64)
    points = np.empty_like(offsets)
    for dimension in range(dimensions):
        strata = permutation(indices, realisations, keys[dimension])
        points[:, dimension] = (strata + offsets[:, dimension]) / realisations
    return points


def _sobol(seed, dimensions, start, stop):
    from scipy.stats import qmc
    with _SOBOL_LOCK:   # scipy loads its direction numbers on first use, not thread-safely
        engine = qmc.Sobol(dimensions, scramble=True, seed=_generator(seed, 2))
    if start:
        engine.fast_forward(start)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", UserWarning)   # balance: the study warns once
        return engine.random(stop - start)


def unit_points(sampler, seed, realisations, dimensions, start, stop):
    """Points in [0, 1)^dimensions of realisations start..stop-1."""
    if not 0 <= start <= stop <= realisations:
        raise ValueError(f"realisations {start} to {stop} are not within 0 to {realisations}")
    if dimensions == 0:
        return np.empty((stop - start, 0))
    if sampler == "random":
        return uniform_stream(seed, 0, dimensions, start, stop)
    if sampler == "lhs":
        return _lhs(seed, realisations, dimensions, start, stop)
    if sampler == "sobol":
        return _sobol(seed, dimensions, start, stop)
    raise ValueError(f"unknown sampler {sampler!r}; the samplers are {', '.join(SAMPLERS)}")


def correlate(points, factor):
    """Unit points given the rank correlations of a Gaussian copula: normal
    scores z = Phi^-1(u) mixed by ``factor``, the Cholesky factor L of the
    matrix of normal-score correlations, then Phi(L z).  The sums run column
    by column in a fixed order, so a row's result does not depend on the
    rows beside it."""
    from scipy.special import ndtr, ndtri
    from .distributions import clamp_unit
    scores = ndtri(clamp_unit(points))
    mixed = np.zeros_like(scores)
    for row in range(factor.shape[0]):
        for column in range(row + 1):
            if factor[row, column] != 0.0:
                mixed[:, row] += factor[row, column] * scores[:, column]
    return ndtr(mixed)
