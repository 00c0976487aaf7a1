"""One block of realisations: its samples, its curves on the accurate
engine, and its summaries.  ``run_block`` is what a Dask worker runs; it
needs only a Plan (plain numbers) and the block's bounds."""
from __future__ import annotations

import os
from dataclasses import dataclass

import numpy as np

from .. import _engine
from ..errors import EngineError
from .build import build_identity
from .memory import map_large_allocations
from .samplers import correlate, unit_points
from .summaries import block_parts


@dataclass
class BlockResult:
    start: int
    stop: int
    rows: dict                  # the block's rows of each variable of fields.FIELDS, by
                                # name; empty once written to the study's store
    histogram: tuple            # summaries.block_parts of the block's values
    minimum: np.ndarray         # per time (a decay chain's: per member and time, member-major)
    maximum: np.ndarray
    head: np.ndarray = None     # a streamed study's curves of the realisations that the
                                # sensitivities in time are taken over, when the block has any
    build: str = ""             # build.build_identity of whoever ran the block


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
    curves are among the rows when kept, and else those of the realisations
    below ``curves_below`` (the values only) are the head.  With ``store``
    (a partial Zarr store) the block's rows are written there instead of
    returned."""
    map_large_allocations()
    samples = sample_block(plan, start, stop)
    path_rows = np.tile(plan.template, (stop - start, 1))
    path_rows[:, plan.elements] = samples
    if plan.members:
        values, errors, row_status, _ = _engine.evaluate_decay_chain_rows(
            path_rows, plan.times, plan.tolerance, int(threads))
    else:
        values, errors, row_status, status = _engine.evaluate_batch(
            path_rows, None, plan.times, plan.tolerance, int(threads))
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
    # A decay chain's peaks per member; its summaries over every member's
    # times, member-major, as one row of columns.
    find = _engine.find_member_peaks if plan.members else _engine.find_peaks
    peak_value, peak_time = find(path_rows, plan.times, values, plan.tolerance,
                                 usable_threads(threads))
    rows = {"realisation": np.arange(start, stop, dtype=np.int64), "samples": samples,
            "status": row_status, "peak_value": peak_value, "peak_time": peak_time}
    if keep_curves:
        rows.update(value=values, error=errors)
    columns = values.reshape(values.shape[0], -1)
    result = BlockResult(start=start, stop=stop, rows=rows, histogram=block_parts(columns),
                         minimum=columns.min(axis=0), maximum=columns.max(axis=0),
                         head=None if keep_curves else _head(columns, start, curves_below),
                         build=build_identity())
    if store is None:
        return result
    from .output import write_block
    return write_block(store, result)


def _head(values, start, below):
    """The rows of realisations below ``below``, or None when there are none."""
    keep = min(values.shape[0], below - start)
    return values[:keep].copy() if keep > 0 else None
