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
scheduler.  Only the summaries are merged here: the blocks' per-realisation
rows (``fields``) go to memory or to the output file (``output``), and the
sensitivities are ranked from there at the end (``sensitivity``).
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
from .build import build_identity
from .definition import Study
from .fields import bytes_per_realisation
from .memory import available_memory
from .memory_rows import MemoryRows
from .output import OutputFile, output_format, partial_state
from .sensitivity import RANK_BYTES_PER_REALISATION, RankSensitivity, realisations_in_time
from .summaries import (HISTOGRAM_BITS, PERCENTILE_RELATIVE_ERROR, Histogram,
                        exact_percentiles)

DEFAULT_BLOCK_SIZE = 4096
MAX_BLOCK_SIZE = 1 << 22
_EXACT_PASS_BYTES = 1 << 27   # memory of one pass of exact percentiles from a file
_WAIT_SECONDS = 2.0           # how often a distributed study looks at its cluster
WORKERLESS_SECONDS = 60.0     # a cluster with no worker for this long fails the study


class StudyError(RuntimeError):
    """A study could not be completed (its cluster lost its workers)."""


def client_memory(study, in_memory):
    """Bytes the client holds for a study: the ranking of one column of
    the sensitivities (values, order, ranks), a streamed study's curves of
    the sensitivities in time, and without an output file every variable of
    each realisation and its parameters' ranks."""
    n, d, t = study.realisations, len(study.labels), study.columns
    per_realisation = RANK_BYTES_PER_REALISATION + \
        (bytes_per_realisation(study) + 8 * d if in_memory else 0)
    in_time = 0 if study.keep_curves else 8 * t * realisations_in_time(study)
    return n * per_realisation + in_time + _EXACT_PASS_BYTES


def _check_memory(study, in_memory):
    """Refuses a study whose arrays cannot fit here, before taking any memory."""
    needed, available = client_memory(study, in_memory), available_memory()
    if available is not None and needed > available:
        where = " in memory (give an output file to keep its realisations there)" \
            if in_memory else ""
        raise ValueError(f"a study of {study.realisations} realisations{where} needs about "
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
    build = build_identity()
    if resume:
        kept = partial_state(output)
        if kept is not None and kept[0] == fingerprint:
            if kept[2] != build:
                raise ValueError(_other_build(output, kept[2], build))
            if block_size is None:
                block_size = kept[1]            # the partial store's blocks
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
    _check_memory(study, output is None)
    blocks = [(start, min(start + block_size, n)) for start in range(0, n, block_size)]
    plan = study.plan()
    target = None
    try:
        if output is not None:
            target = OutputFile(output, study, block_size=block_size, fingerprint=fingerprint,
                                build=build, resume=resume)
        rows = target if target is not None else MemoryRows(study)
        collector = _Collector(study, build)
        done = 0
        if target is not None:
            finished = set()
            for record in target.finished_blocks():
                collector.add(record)
                done += record.stop - record.start
                finished.add((record.start, record.stop))
            blocks = [block for block in blocks if block not in finished]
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
                rows.write(result.start, result.rows)
                done += result.stop - result.start
                if progress is not None:
                    progress(done, n)
        here = usable_threads(0 if client is not None else threads or 0)   # for the ranks
        folder = None if target is None else target.path.absolute().parent
        dataset = collector.dataset(rows, threads=here, scratch_folder=folder)
        if target is None:
            return dataset
        target.finish(dataset)
    except BaseException:
        if target is not None:
            target.abandon()
        raise
    return target.open()


def _other_build(output, kept, build):
    return (f"resume: the partial store {output}.partial was begun by another build of velk "
            f"(engine, study code, numpy or scipy: build {kept or 'not recorded'}; this one is "
            f"{build}), and its blocks would not have the bits this build gives; resume it "
            "with the build that began it, or remove it to run the study again")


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
    """The summaries merged from the blocks as they come (their
    per-realisation rows go elsewhere), and the dataset made from them."""

    def __init__(self, study, build):
        t = study.columns           # every member's times, member-major, for a decay chain
        self.study, self.build = study, build
        self.minimum = np.full(t, np.inf)
        self.maximum = np.full(t, -np.inf)
        self.histogram = Histogram()
        self.in_time = realisations_in_time(study)
        self.head = None if study.keep_curves else np.empty((self.in_time, t))

    def add(self, result):
        if result.build != self.build:
            raise StudyError(f"realisations {result.start} to {result.stop - 1} were run by "
                             f"another build of velk (engine, study code, numpy or scipy: "
                             f"build {result.build or 'unknown'}; the study's is {self.build}), "
                             "which would not give the same bits; every worker needs the "
                             "same velk, numpy and scipy as the client")
        np.minimum(self.minimum, result.minimum, out=self.minimum)
        np.maximum(self.maximum, result.maximum, out=self.maximum)
        self.histogram.add(*result.histogram)
        if self.head is not None and result.head is not None:
            self.head[result.start:result.start + result.head.shape[0]] = result.head

    def _sensitivities(self, rows, threads, folder):
        """(Spearman, partial) rank correlations of the samples with the
        peak values, and with the values at each time (parameter x time),
        from the columns of ``rows``."""
        n, d, t = self.study.realisations, len(self.study.labels), self.study.columns
        over_time = np.empty((2, d, t))

        def correlate_in_time(ranks, columns):
            width = ranks.columns_per_pass()
            for first in range(0, t, width):
                last = min(first + width, t)
                over_time[:, :, first:last] = ranks.correlate(columns(first, last))

        head, self.head = self.head, None      # a streamed study's first realisations
        if head is not None and head.shape[0] < n:
            m = head.shape[0]
            with RankSensitivity(lambda j: rows.columns("samples", j, j + 1, count=m)[:, 0],
                                 m, d, threads=threads) as ranks:
                correlate_in_time(ranks, lambda first, last: head[:, first:last])
            head = None
        with RankSensitivity(lambda j: rows.columns("samples", j, j + 1)[:, 0], n, d,
                             threads=threads, folder=folder) as everyone:
            peaks = rows.columns("peak_value")     # a decay chain's: one column per member
            spearman, partial = everyone.correlate(peaks)
            if self.study.keep_curves:
                correlate_in_time(everyone,
                                  lambda first, last: rows.columns("value", first, last))
            elif head is not None:                 # the head holds every realisation
                correlate_in_time(everyone, lambda first, last: head[:, first:last])
        if peaks.ndim == 1:
            spearman, partial = spearman[:, 0], partial[:, 0]
        return spearman, partial, over_time[0], over_time[1]

    def _percentiles(self, rows):
        study = self.study
        if not study.keep_curves:
            values = self.histogram.percentiles(study.percentiles, study.realisations,
                                                study.columns, self.minimum, self.maximum)
            method = (f"streamed: a histogram of {HISTOGRAM_BITS} significand bits per "
                      f"octave; relative error at most {PERCENTILE_RELATIVE_ERROR:.3g} "
                      "(absolute 2**-1030 below 2**-1022); minimum and maximum exact")
            return values, method
        method = "exact: numpy.percentile (linear) over every realisation"
        width = max(1, _EXACT_PASS_BYTES // (8 * study.realisations))
        out = np.empty((len(study.percentiles), study.columns))
        for first in range(0, study.columns, width):
            last = min(first + width, study.columns)
            out[:, first:last] = exact_percentiles(rows.columns("value", first, last),
                                                   study.percentiles)
        return out, method

    def dataset(self, rows, *, threads=1, scratch_folder=None):
        """The study's dataset: the summaries, and the per-realisation
        variables that ``rows`` holds in memory (none when they are in a
        file); the ranks' scratch goes to ``scratch_folder`` (else memory)."""
        import xarray as xr
        study = self.study
        means = self.histogram.means(study.realisations, study.columns)
        percentiles, method = self._percentiles(rows)
        spearman, partial, spearman_in_time, partial_in_time = \
            self._sensitivities(rows, threads, scratch_folder)
        over = "" if self.in_time == study.realisations else \
            f" (over the first {self.in_time} realisations)"
        held_coords, held = rows.variables()
        members = study.members
        if members:
            # Every member's columns, member-major: a member dimension before the time.
            m, t = len(members), study.times.size
            means = means.reshape(m, t)
            percentiles = percentiles.reshape(-1, m, t)
            spearman_in_time = spearman_in_time.reshape(-1, m, t)
            partial_in_time = partial_in_time.reshape(-1, m, t)
            held_coords = {**held_coords, "member": (
                "member", np.array(members, dtype=object),
                {"long_name": "member of the decay chain, parent first"})}

        def per_member(dims):
            """A summary's dimensions: a decay chain's with "member" before "time"
            (or last, for the peak's sensitivities)."""
            if not members:
                return dims
            return dims[:-1] + ("member", "time") if dims[-1] == "time" else dims + ("member",)

        coords = {
            **held_coords,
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
            **held,
            "mean": (per_member(("time",)), means,
                     {"long_name": "mean output over the realisations",
                      "method": "exact: the correctly rounded mean of every value"}),
            "percentiles": (per_member(("percentile", "time")), percentiles,
                            {"long_name": "percentiles of the output over the realisations",
                             "method": method}),
            "sensitivity": (per_member(("parameter",)), spearman,
                            {"long_name": "Spearman rank correlation of peak_value with the "
                                          "parameter", "units": "1"}),
            "partial_sensitivity": (per_member(("parameter",)), partial,
                                    {"long_name": "partial rank correlation of peak_value with "
                                                  "the parameter, the others' ranks taken out",
                                     "units": "1"}),
            "sensitivity_in_time": (per_member(("parameter", "time")), spearman_in_time,
                                    {"long_name": "Spearman rank correlation of the output at "
                                                  "each time with the parameter" + over,
                                     "units": "1"}),
            "partial_sensitivity_in_time": (per_member(("parameter", "time")), partial_in_time,
                                            {"long_name": "partial rank correlation of the "
                                                          "output at each time with the "
                                                          "parameter" + over, "units": "1"}),
        }
        attrs = {"title": f"Monte Carlo study {study.name or ''}".strip(),
                 "sampler": study.sampler, "seed": study.seed,
                 "realisations": study.realisations,
                 "study": json.dumps(study.to_json())}
        return xr.Dataset(variables, coords=coords, attrs=attrs)
