"""velk.study(study, client=None): a study run block by block, summarised
as the blocks arrive, into an xarray.Dataset.

Without a client the blocks run here on ``threads`` threads (0: every
core), as many blocks at once as there are threads (each on one engine
thread), so that the blocks' own work (sampling, peaks, summaries) runs in
parallel too and the merge here overlaps it; fewer blocks than threads
share the threads among them.  With a dask.distributed
client the blocks are tasks spread over its workers, each on ``threads``
engine threads (default 1: a worker runs as many blocks at once as it has
threads); at most ``window`` blocks are in flight, so finished curves do
not pile up.  The blocks may finish in any order: every summary merges to
the same bits, and each realisation depends only on the seed and its
index, so the result does not depend on the block size, the workers or the
scheduler.
"""
from __future__ import annotations

import asyncio
import contextlib
import json
import numbers
import os
import pickle
import time
import uuid
from concurrent.futures import ThreadPoolExecutor

import numpy as np

from .blocks import run_block, usable_threads
from .definition import Study
from .memory import available_memory
from .output import OutputFile, output_format, partial_fingerprint
from .sensitivity import RankSensitivity, realisations_in_time
from .summaries import (HISTOGRAM_BITS, PERCENTILE_RELATIVE_ERROR, Histogram,
                        exact_percentiles)

DEFAULT_BLOCK_SIZE = 4096
MAX_BLOCK_SIZE = 1 << 22
_EXACT_PASS_BYTES = 1 << 27   # memory of one pass of exact percentiles from a file
_RANKING_BYTES = 24           # per realisation: the ranks and scratch of the sensitivities
_WAIT_SECONDS = 2.0           # how often a distributed study looks at its cluster
WORKERLESS_SECONDS = 60.0     # a cluster with no worker for this long fails the study


class StudyError(RuntimeError):
    """A study could not be completed (its cluster lost its workers)."""


def client_memory(study, in_memory):
    """Bytes the client holds for a study: per realisation its samples,
    status and peak, their ranks, and the curves when kept in memory (else
    those the sensitivities in time are taken over)."""
    n, d, t = study.realisations, len(study.labels), study.times.size
    per_realisation = 16 * d + 4 + 16 + _RANKING_BYTES + (16 * t if in_memory else 0)
    in_time = 0 if study.keep_curves else 8 * t * realisations_in_time(study)
    return n * per_realisation + in_time + _EXACT_PASS_BYTES


def _check_memory(study, in_memory):
    """Refuses a study whose arrays cannot fit here, before taking any memory."""
    needed, available = client_memory(study, in_memory), available_memory()
    if available is not None and needed > available:
        curves = " with its curves in memory (give an output file to keep them there)" \
            if in_memory else ""
        raise ValueError(f"a study of {study.realisations} realisations{curves} needs about "
                         f"{needed / 2 ** 30:.3g} GiB here, but this machine has "
                         f"{available / 2 ** 30:.3g} GiB available")


def _positive(value, what, default, upper=None):
    if value is None:
        return default
    if isinstance(value, bool) or not isinstance(value, numbers.Integral) or value < 1 or \
            (upper is not None and value > upper):
        bound = f" and at most {upper}" if upper else ""
        raise ValueError(f"{what} must be a whole number of at least 1{bound}, got {value!r}")
    return int(value)


def run_study(study, client=None, *, block_size=None, output=None, threads=None, window=None,
              progress=None, resume=False):
    """Runs a study (a velk.Study, or the path of a study file) and returns
    its xarray.Dataset; ``output`` (.nc or .zarr) writes it too, with every
    curve when the study keeps them (then the returned dataset reads them
    from the file).  ``progress(done, total)`` is called as blocks finish.
    ``resume`` (a .zarr output) keeps the partial store of a study that
    fails, and takes up one left by the same study, running only the
    blocks it does not hold."""
    if not isinstance(study, Study):
        if isinstance(study, (str, os.PathLike)):
            study = Study.load(study)
        else:
            raise TypeError(f"study must be a velk.Study or the path of a study file, got "
                            f"{type(study).__name__}")
    if output is not None:
        output_format(output)
    if resume and (output is None or output_format(output) != "zarr"):
        raise ValueError("resume needs a .zarr output, where the finished blocks are kept")
    fingerprint = json.dumps(study.to_json(), sort_keys=True)
    if resume and block_size is None:
        kept = partial_fingerprint(output)
        if kept is not None and kept[0] == fingerprint:
            block_size = kept[1]                # the partial store's blocks
    if threads is not None and (isinstance(threads, bool) or
                                not isinstance(threads, numbers.Integral) or threads < 0):
        raise ValueError(f"threads must be 0 (every core) or a positive integer, got "
                         f"{threads!r}")
    n = study.realisations
    if block_size is None:
        slots = max(1, sum(client.nthreads().values())) if client is not None else \
            usable_threads(threads or 0)
        block_size = min(DEFAULT_BLOCK_SIZE, max(256, -(-n // (4 * slots))))
    block_size = _positive(block_size, "block_size", DEFAULT_BLOCK_SIZE, MAX_BLOCK_SIZE)
    window = _positive(window, "window", None)
    in_memory = study.keep_curves and output is None
    _check_memory(study, in_memory)
    blocks = [(start, min(start + block_size, n)) for start in range(0, n, block_size)]
    plan = study.plan()
    target = None
    try:
        if output is not None:
            target = OutputFile(output, realisations=n, times=study.times,
                                block_size=block_size, keep_curves=study.keep_curves,
                                fingerprint=fingerprint, resume=resume)
        here = usable_threads(0 if client is not None else threads or 0)   # for the ranks
        collector = _Collector(study, in_memory=in_memory, threads=here)
        done = 0
        if target is not None:
            for record in target.finished_blocks():
                collector.add(record)
                done += record.stop - record.start
                blocks.remove((record.start, record.stop))
            if done and progress is not None:
                progress(done, n)
        options = dict(keep_curves=study.keep_curves, curves_below=realisations_in_time(study),
                       labels=study.labels, store=target.store if target else None)
        if client is None:
            results = _local(plan, blocks, options, 0 if threads is None else threads)
        else:
            results = _distributed(client, plan, blocks, options,
                                   1 if threads is None else threads, window)
        with contextlib.closing(results):     # a failure cancels the blocks in flight
            for result in results:
                collector.add(result)
                if target is not None and result.errors is not None:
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


def _local(plan, blocks, options, threads):
    """The blocks on this machine's threads, yielded as they finish."""
    from concurrent.futures import FIRST_COMPLETED, wait
    threads = usable_threads(threads)
    at_once = max(1, min(threads, len(blocks)))
    options = dict(options, threads=max(1, threads // at_once))
    queue = iter(blocks)
    with ThreadPoolExecutor(max_workers=at_once) as pool:
        pending = set()
        try:
            for start, stop in queue:
                pending.add(pool.submit(run_block, plan, start, stop, **options))
                if len(pending) <= at_once:     # one more waits, so no thread idles
                    continue
                done, pending = wait(pending, return_when=FIRST_COMPLETED)
                for future in done:
                    yield future.result()
            while pending:
                done, pending = wait(pending, return_when=FIRST_COMPLETED)
                for future in done:
                    yield future.result()
        finally:
            for future in pending:
                future.cancel()


def run_pickled_block(payload, start, stop, **options):
    """run_block on a Plan carried inside the task as bytes."""
    return run_block(pickle.loads(payload), start, stop, **options)


def _distributed(client, plan, blocks, options, threads, window):
    """Blocks as tasks, each carrying its plan (a few kilobytes), so that no
    task depends on data a worker holds: a task lost with its worker is
    simply run again elsewhere, to the same bits."""
    from distributed import wait
    if window is None:
        window = 2 * max(1, sum(client.nthreads().values())) + 2
    payload = pickle.dumps(plan, protocol=pickle.HIGHEST_PROTOCOL)
    run = uuid.uuid4().hex[:12]
    queue = iter(blocks)
    live = {}

    def submit(start, stop):
        future = client.submit(run_pickled_block, payload, start, stop, threads=threads,
                               **options, key=f"velk-study-{run}-{start}-{stop}")
        live[future] = (start, stop)

    for _, block in zip(range(window), queue):
        submit(*block)
    workerless_since = None
    try:
        while live:
            try:
                done, _ = wait(list(live), timeout=_WAIT_SECONDS, return_when="FIRST_COMPLETED")
            except (TimeoutError, asyncio.TimeoutError):   # no block finished in that time
                done = ()
            if not done:
                workerless_since = _check_workers(client, workerless_since)
                continue
            workerless_since = None
            for future in done:
                start, stop = live.pop(future)
                result = _result(future, start, stop)
                future.release()
                following = next(queue, None)
                if following is not None:
                    submit(*following)
                yield result
    finally:
        for future in live:
            future.cancel()


def _result(future, start, stop):
    """A finished block, or a StudyError that says what happened to it."""
    from concurrent.futures import CancelledError
    from distributed import KilledWorker
    try:
        return future.result()
    except KilledWorker:
        raise StudyError(f"realisations {start} to {stop - 1}: every worker that ran them "
                         "died (killed, or out of memory?); the study is abandoned") from None
    except CancelledError:
        raise StudyError(f"realisations {start} to {stop - 1}: the cluster cancelled their "
                         "task (its scheduler or client lost it); the study is "
                         "abandoned") from None


def _check_workers(client, since):
    """When the cluster has had no worker since ``since`` for too long,
    fails the study; returns since when it is workerless, else None."""
    try:
        workers = len(client.nthreads())
    except (OSError, TimeoutError) as error:
        raise StudyError(f"the study lost its scheduler: {error}") from None
    if workers:
        return None
    now = time.monotonic()
    if since is None:
        return now
    if now - since > WORKERLESS_SECONDS:
        raise StudyError(f"the cluster has had no worker for {WORKERLESS_SECONDS:g} s; the "
                         "study is abandoned")
    return since


class _Collector:
    """Summaries merged from blocks, and the per-realisation arrays."""

    def __init__(self, study, *, in_memory, threads):
        n, d, t = study.realisations, len(study.labels), study.times.size
        self.study, self.threads = study, threads       # threads for the sensitivities
        self.samples = np.empty((n, d))
        self.status = np.empty(n, dtype=np.int32)
        self.peak_value = np.empty(n)
        self.peak_time = np.empty(n)
        self.minimum = np.full(t, np.inf)
        self.maximum = np.full(t, -np.inf)
        self.histogram = Histogram()
        self.values = np.empty((n, t)) if in_memory else None
        self.errors = np.empty((n, t)) if in_memory else None
        self.in_time = realisations_in_time(study)
        self.head = None if study.keep_curves else np.empty((self.in_time, t))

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
        elif self.head is not None and result.values is not None:
            self.head[result.start:result.start + result.values.shape[0]] = result.values

    def _sensitivities(self, target):
        """(Spearman, partial) rank correlations of the samples with the
        peak values, and with the values at each time (parameter x time)."""
        d, t = len(self.study.labels), self.study.times.size
        everyone = RankSensitivity(self.samples, self.threads)
        spearman, partial = everyone.correlate(self.peak_value)
        if self.head is None:       # the curves are kept: here or in the file
            ranks, values = everyone, self.values
        else:
            ranks, values = RankSensitivity(self.samples[:self.in_time], self.threads), self.head
        over_time = np.empty((2, d, t))
        width = ranks.columns_per_pass()
        for first in range(0, t, width):
            last = min(first + width, t)
            columns = values[:, first:last] if values is not None else \
                target.curve_columns("value", first, last)
            over_time[:, :, first:last] = ranks.correlate(columns)
        return spearman[:, 0], partial[:, 0], over_time[0], over_time[1]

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
        spearman, partial, spearman_in_time, partial_in_time = self._sensitivities(target)
        over = "" if self.in_time == study.realisations else \
            f" (over the first {self.in_time} realisations)"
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
                           {"long_name": "largest output of the realisation",
                            "method": "the grid's largest value, refined to the root of the "
                                      "engine's time derivative between its neighbours"}),
            "peak_time": (("realisation",), self.peak_time,
                          {"long_name": "time of the largest output"}),
            "sensitivity": (("parameter",), spearman,
                            {"long_name": "Spearman rank correlation of peak_value with the "
                                          "parameter", "units": "1"}),
            "partial_sensitivity": (("parameter",), partial,
                                    {"long_name": "partial rank correlation of peak_value with "
                                                  "the parameter, the others' ranks taken out",
                                     "units": "1"}),
            "sensitivity_in_time": (("parameter", "time"), spearman_in_time,
                                    {"long_name": "Spearman rank correlation of the output at "
                                                  "each time with the parameter" + over,
                                     "units": "1"}),
            "partial_sensitivity_in_time": (("parameter", "time"), partial_in_time,
                                            {"long_name": "partial rank correlation of the "
                                                          "output at each time with the "
                                                          "parameter" + over, "units": "1"}),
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
