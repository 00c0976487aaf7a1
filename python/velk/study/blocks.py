"""One block of realisations: its samples, its curves on the accurate
engine, and its summaries.  ``run_block`` is what a Dask worker runs; it
needs only a Plan (plain numbers) and the block's bounds."""
from __future__ import annotations

import os
from dataclasses import dataclass

import numpy as np

from .. import _engine
from ..errors import EngineError
from .memory import map_large_allocations
from .samplers import correlate, unit_points
from .summaries import block_parts


@dataclass
class BlockResult:
    start: int
    stop: int
    samples: np.ndarray         # (realisations, parameters)
    status: np.ndarray          # the engine's status of each realisation
    peak_value: np.ndarray
    peak_time: np.ndarray
    histogram: tuple            # summaries.block_parts of the block's values
    minimum: np.ndarray         # per time
    maximum: np.ndarray
    values: np.ndarray = None   # the curves, when kept (or their first rows)
    errors: np.ndarray = None


def sample_block(plan, start, stop):
    """The parameters of realisations start..stop-1, one row each."""
    points = unit_points(plan.sampler, plan.seed, plan.realisations, plan.unit_dimensions,
                         start, stop)
    if plan.correlated.size:
        points[:, plan.correlated] = correlate(points[:, plan.correlated], plan.copula_factor)
    samples = np.empty((stop - start, len(plan.distributions)))
    for j, distribution in enumerate(plan.distributions):
        column = plan.dimensions[j]
        if column < 0:
            samples[:, j] = distribution.value
        else:
            samples[:, j] = distribution.ppf(np.ascontiguousarray(points[:, column]))
    return samples


def usable_threads(threads):
    """A thread count: ``threads``, 0 meaning every core this process may
    run on (its CPU affinity)."""
    if threads:
        return int(threads)
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def run_block(plan, start, stop, *, keep_curves=False, curves_below=0, threads=1,
              labels=None, store=None):
    """Samples, curves and summaries of realisations start..stop-1; the
    curves are returned when kept, and else those of the realisations below
    ``curves_below`` (the values only).  With ``store`` (a partial Zarr
    store) the block is written there too, its kept curves only there."""
    map_large_allocations()
    samples = sample_block(plan, start, stop)
    rows = np.tile(plan.template, (stop - start, 1))
    rows[:, plan.elements] = samples
    values, errors, row_status, status = _engine.evaluate_batch(
        rows, None, plan.times, plan.tolerance, int(threads))
    if status < 0:
        raise EngineError(status, f"realisations {start} to {stop - 1}: ")
    refused = np.flatnonzero(row_status < 0)
    if refused.size:
        first = int(refused[0])
        where = ""
        if labels is not None:
            where = " (" + ", ".join(f"{label} = {value!r}" for label, value in
                                     zip(labels, samples[first].tolist())) + ")"
        raise EngineError(row_status[first], f"realisation {start + first}{where}: ")
    peak_value, peak_time = _engine.find_peaks(rows, plan.times, values, plan.tolerance,
                                               usable_threads(threads))
    result = BlockResult(start=start, stop=stop, samples=samples, status=row_status,
                       peak_value=peak_value, peak_time=peak_time,
                       histogram=block_parts(values), minimum=values.min(axis=0),
                       maximum=values.max(axis=0),
                       values=values if keep_curves else _head(values, start, curves_below),
                       errors=errors if keep_curves else None)
    if store is None:
        return result
    from .output import write_block
    return write_block(store, result)


def _head(values, start, below):
    """The rows of realisations below ``below``, or None when there are none."""
    keep = min(values.shape[0], below - start)
    return values[:keep].copy() if keep > 0 else None
