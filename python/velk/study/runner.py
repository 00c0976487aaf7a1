"""velk.study(study, client=None): a study run block by block, summarised
as the blocks arrive, into an xarray.Dataset.

Without a client the blocks run here, two at a time, each on the accurate
engine's ``threads`` threads (0: every core), so that one block's
summaries overlap the next one's engine time.  With a dask.distributed
client the blocks are tasks spread over its workers, each on ``threads``
engine threads (default 1: a worker runs as many blocks at once as it has
threads); at most ``window`` blocks are in flight, so finished curves do
not pile up.  The blocks may finish in any order: every summary merges to
the same bits, and each realisation depends only on the seed and its
index, so the result does not depend on the block size, the workers or the
scheduler.
"""
from __future__ import annotations

import json
import numbers
import os
from concurrent.futures import ThreadPoolExecutor

import numpy as np

from .blocks import run_block
from .definition import Study
from .output import OutputFile, output_format
from .summaries import (HISTOGRAM_BITS, PERCENTILE_RELATIVE_ERROR, Histogram,
                        exact_percentiles, rank_correlations)

DEFAULT_BLOCK_SIZE = 4096
MAX_BLOCK_SIZE = 1 << 22
_EXACT_PASS_BYTES = 1 << 27   # memory of one pass of exact percentiles from a file


def _positive(value, what, default, upper=None):
    if value is None:
        return default
    if isinstance(value, bool) or not isinstance(value, numbers.Integral) or value < 1 or \
            (upper is not None and value > upper):
        bound = f" and at most {upper}" if upper else ""
        raise ValueError(f"{what} must be a whole number of at least 1{bound}, got {value!r}")
    return int(value)


def run_study(study, client=None, *, block_size=None, output=None, threads=None, window=None,
              progress=None):
    """Runs a study (a velk.Study, or the path of a study file) and returns
    its xarray.Dataset; ``output`` (.nc or .zarr) writes it too, with every
    curve when the study keeps them (then the returned dataset reads them
    from the file).  ``progress(done, total)`` is called as blocks finish."""
    if not isinstance(study, Study):
        if isinstance(study, (str, os.PathLike)):
            study = Study.load(study)
        else:
            raise TypeError(f"study must be a velk.Study or the path of a study file, got "
                            f"{type(study).__name__}")
    if output is not None:
        output_format(output)
    if threads is not None and (isinstance(threads, bool) or
                                not isinstance(threads, numbers.Integral) or threads < 0):
        raise ValueError(f"threads must be 0 (every core) or a positive integer, got "
                         f"{threads!r}")
    n = study.realisations
    if block_size is None and client is not None:
        slots = max(1, sum(client.nthreads().values()))
        block_size = min(DEFAULT_BLOCK_SIZE, max(256, -(-n // (4 * slots))))
    block_size = _positive(block_size, "block_size", DEFAULT_BLOCK_SIZE, MAX_BLOCK_SIZE)
    window = _positive(window, "window", None)
    blocks = [(start, min(start + block_size, n)) for start in range(0, n, block_size)]
    plan = study.plan()
    target = None if output is None else OutputFile(
        output, realisations=n, times=study.times, block_size=block_size,
        keep_curves=study.keep_curves)
    collector = _Collector(study, in_memory=study.keep_curves and target is None)
    try:
        if client is None:
            results = _local(plan, blocks, study, 0 if threads is None else threads)
        else:
            results = _distributed(client, plan, blocks, study, 1 if threads is None else threads,
                                   window)
        done = 0
        for result in results:
            collector.add(result)
            if target is not None and study.keep_curves:
                target.write_curves(result.start, result.values, result.errors)
            done += result.stop - result.start
            if progress is not None:
                progress(done, n)
        if target is not None:
            target.close_curves()
        dataset = collector.dataset(target)
        if target is None:
            return dataset
        target.finish(dataset)
    except BaseException:
        if target is not None:
            target.abandon()
        raise
    return target.open() if study.keep_curves else dataset


def _local(plan, blocks, study, threads):
    with ThreadPoolExecutor(max_workers=2) as pool:
        pending = []
        for start, stop in blocks:
            pending.append(pool.submit(run_block, plan, start, stop,
                                       keep_curves=study.keep_curves, threads=threads,
                                       labels=study.labels))
            if len(pending) == 2:
                yield pending.pop(0).result()
        for future in pending:
            yield future.result()


def _distributed(client, plan, blocks, study, threads, window):
    from distributed import as_completed
    if window is None:
        window = 2 * max(1, sum(client.nthreads().values())) + 2
    shared = client.scatter(plan, broadcast=True)
    queue = iter(blocks)
    live = set()

    def submit(start, stop):
        future = client.submit(run_block, shared, start, stop, keep_curves=study.keep_curves,
                               threads=threads, labels=study.labels, pure=False)
        live.add(future)
        return future

    running = as_completed([submit(*block) for _, block in zip(range(window), queue)])
    try:
        for future in running:
            result = future.result()
            live.discard(future)
            future.release()
            following = next(queue, None)
            if following is not None:
                running.add(submit(*following))
            yield result
    finally:
        for future in live:
            future.cancel()


class _Collector:
    """Summaries merged from blocks, and the per-realisation arrays."""

    def __init__(self, study, *, in_memory):
        n, d, t = study.realisations, len(study.labels), study.times.size
        self.study = study
        self.samples = np.empty((n, d))
        self.status = np.empty(n, dtype=np.int32)
        self.peak_value = np.empty(n)
        self.peak_time = np.empty(n)
        self.minimum = np.full(t, np.inf)
        self.maximum = np.full(t, -np.inf)
        self.histogram = Histogram()
        self.values = np.empty((n, t)) if in_memory else None
        self.errors = np.empty((n, t)) if in_memory else None

    def add(self, result):
        part = slice(result.start, result.stop)
        self.samples[part] = result.samples
        self.status[part] = result.status
        self.peak_value[part] = result.peak_value
        self.peak_time[part] = result.peak_time
        np.minimum(self.minimum, result.minimum, out=self.minimum)
        np.maximum(self.maximum, result.maximum, out=self.maximum)
        self.histogram.add(*result.histogram)
        if self.values is not None:
            self.values[part] = result.values
            self.errors[part] = result.errors

    def _percentiles(self, target):
        study = self.study
        if not study.keep_curves:
            values = self.histogram.percentiles(study.percentiles, study.realisations,
                                                study.times.size, self.minimum, self.maximum)
            method = (f"streamed: a histogram of {HISTOGRAM_BITS} significand bits per "
                      f"octave; relative error at most {PERCENTILE_RELATIVE_ERROR:.3g} "
                      "(absolute 2**-1030 below 2**-1022); minimum and maximum exact")
            return values, method
        method = "exact: numpy.percentile (linear) over every realisation"
        if self.values is not None:
            return exact_percentiles(self.values, study.percentiles), method
        width = max(1, _EXACT_PASS_BYTES // (8 * study.realisations))
        out = np.empty((len(study.percentiles), study.times.size))
        for first in range(0, study.times.size, width):
            last = min(first + width, study.times.size)
            out[:, first:last] = exact_percentiles(target.curve_columns("value", first, last),
                                                   study.percentiles)
        return out, method

    def dataset(self, target):
        import xarray as xr
        study = self.study
        means = self.histogram.means(study.realisations, study.times.size)
        percentiles, method = self._percentiles(target)
        coords = {
            "realisation": ("realisation", np.arange(study.realisations),
                            {"long_name": "realisation index"}),
            "time": ("time", np.array(study.times), {"long_name": "time"}),
            "percentile": ("percentile", np.array(study.percentiles),
                           {"long_name": "percentile over the realisations",
                            "units": "percent"}),
            "parameter": ("parameter", np.array(study.labels, dtype=object),
                          {"long_name": "sampled parameter: record index (from 0) and name"}),
            "distribution": ("parameter", np.array([str(d) for d in study.distributions],
                                                   dtype=object)),
        }
        variables = {
            "samples": (("realisation", "parameter"), self.samples,
                        {"long_name": "sampled parameter values"}),
            "mean": (("time",), means,
                     {"long_name": "mean output over the realisations",
                      "method": "exact: the correctly rounded mean of every value"}),
            "percentiles": (("percentile", "time"), percentiles,
                            {"long_name": "percentiles of the output over the realisations",
                             "method": method}),
            "peak_value": (("realisation",), self.peak_value,
                           {"long_name": "largest output of the realisation on the time grid"}),
            "peak_time": (("realisation",), self.peak_time,
                          {"long_name": "time of the largest output on the time grid"}),
            "sensitivity": (("parameter",), rank_correlations(self.peak_value, self.samples),
                            {"long_name": "Spearman rank correlation of peak_value with the "
                                          "parameter", "units": "1"}),
            "status": (("realisation",), self.status,
                       {"long_name": "engine status: 0, or how many times missed the "
                                     "tolerance"}),
        }
        if self.values is not None:
            variables["value"] = (("realisation", "time"), self.values,
                                  {"long_name": "output of the chain"})
            variables["error"] = (("realisation", "time"), self.errors,
                                  {"long_name": "absolute error estimate of the value"})
        attrs = {"title": f"Monte Carlo study {study.name or ''}".strip(),
                 "sampler": study.sampler, "seed": study.seed,
                 "realisations": study.realisations,
                 "study": json.dumps(study.to_json())}
        return xr.Dataset(variables, coords=coords, attrs=attrs)
