"""Benchmarks of velk.study (not tests): one run of each, figures as ratios.

    python study_bench.py [--sizes 10000 100000 1000000] [--times 100] [--chain closed]
                          [--cluster-realisations 200000] [--threads-per-worker 4]
    python study_bench.py --scaling K [--repeats R] [--cluster-realisations N] [--times T]
    python study_bench.py --resume N [--times T] [--chain closed]

* peak RSS of a streamed study (keep_curves false) into a Zarr store, of
  each size x --times times, each in a fresh process (its ru_maxrss, and
  the most it had while the blocks ran), with its wall time and cells
  (values) per second; ``--chain closed`` takes a chain of one leg (closed
  form, cheap) so that 10**7 realisations take minutes;
* a LocalCluster (127.0.0.1) of 2 worker processes against 1, each of
  --threads-per-worker threads, on the same study;
* the study's cells per second on the local engine against the engine's
  batch entry point alone (velk_evaluate_batch through velk._engine, the
  interpreter lock released) on the same rows and threads;
* scaling (--scaling K): velk.study on 1..K local threads and on 1..K
  single-threaded worker processes of a LocalCluster, each as a speed
  against velk.study on one local thread (targets: one worker at least 0.9,
  k of either at least 0.85 k), the best of --repeats interleaved rounds,
  and where one block's time goes;
* resume (--resume N): ``python -m velk.study --resume`` stopped by SIGTERM
  half way through a study of N realisations into a Zarr store, then run
  again: the blocks it reran, its time against a straight run, and whether
  the two stores are the same bits.

Run it from a venv where velk is installed (scripts/jobs/python.sh makes one).
"""
from __future__ import annotations

import argparse
import json
import resource
import subprocess
import sys
import time

import numpy as np

import velk
from velk.study import LogNormal, LogUniform, Study, Triangular, TruncatedNormal, Uniform

CHAIN = velk.Chain([
    velk.FirstOrderSource(rate=0.1, decay=0.01, inventory=2, amplitude=3),
    velk.Dispersive(velocity=1, dispersivity=0.5, decay=0.01, length=10),
    velk.Dispersive(velocity=2, dispersivity=1, retardation=2, length=20),
    velk.Divisor(divisor=2)])
PARAMETERS = {
    "0.rate": LogNormal(mu=-2.3, sigma=0.4),
    "1.velocity": LogUniform(low=0.5, high=2),
    "1.dispersivity": Triangular(low=0.1, mode=0.5, high=2),
    "2.velocity": Uniform(low=1, high=4),
    "2.retardation": TruncatedNormal(mean=2, sd=0.5, low=1),
}


CLOSED_CHAIN = velk.Chain([
    velk.FirstOrderSource(rate=0.1, decay=0.01, inventory=2, amplitude=3),
    velk.Dispersive(velocity=1, dispersivity=0.5, decay=0.01, length=10),
    velk.Divisor(divisor=2)])
CLOSED_PARAMETERS = {
    "0.rate": LogNormal(mu=-2.3, sigma=0.4),
    "1.velocity": LogUniform(low=0.5, high=2),
    "1.dispersivity": Triangular(low=0.1, mode=0.5, high=2),
    "1.length": Uniform(low=5, high=20),
    "2.divisor": TruncatedNormal(mean=2, sd=0.5, low=1),
}


def make_study(realisations, times, chain="legs"):
    template, parameters = (CLOSED_CHAIN, CLOSED_PARAMETERS) if chain == "closed" else \
        (CHAIN, PARAMETERS)
    return Study(template, parameters, realisations=realisations,
                 times=f"log:1:1000:{times}", sampler="lhs", seed=7)


def _rss_megabytes():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


def measure_one(realisations, times, chain):
    """In this process: one streamed study into a Zarr store; its time and
    peak RSS, while its blocks ran and in all."""
    import tempfile
    study = make_study(realisations, times, chain)
    before = _rss_megabytes()
    running = []
    began = time.perf_counter()
    with tempfile.TemporaryDirectory(dir=".") as folder:
        velk.study(study, output=f"{folder}/study.zarr",
                   progress=lambda done, total: running.append(_rss_megabytes()))
    elapsed = time.perf_counter() - began
    return {"realisations": realisations, "times": times, "seconds": elapsed,
            "cells_per_second": realisations * times / elapsed, "rss_before_mb": before,
            "running_rss_mb": max(running), "peak_rss_mb": _rss_megabytes()}


def memory_table(sizes, times, chain):
    rows = []
    for size in sizes:
        done = subprocess.run([sys.executable, __file__, "--one", str(size), "--times",
                               str(times), "--chain", chain],
                              capture_output=True, text=True, check=True)
        rows.append(json.loads(done.stdout.strip().splitlines()[-1]))
        print(f"  {size:>9} x {times}: {rows[-1]['seconds']:7.2f} s, "
              f"{rows[-1]['cells_per_second']:.3g} cells/s, peak RSS "
              f"{rows[-1]['peak_rss_mb']:.0f} MB ({rows[-1]['rss_before_mb']:.0f} MB before, "
              f"{rows[-1]['running_rss_mb']:.0f} MB while the blocks ran)", flush=True)
    return rows


def resume_check(realisations, times, chain):
    """A study stopped by SIGTERM half way and resumed, against one run straight."""
    import signal
    import tempfile
    from pathlib import Path
    import xarray as xr
    study = make_study(realisations, times, chain)
    with tempfile.TemporaryDirectory(dir=".") as folder:
        folder = Path(folder)
        study_file = folder / "study.json"
        study_file.write_text(json.dumps(study.to_json()))
        command = [sys.executable, "-m", "velk.study", str(study_file), "--quiet",
                   "--block-size", "4096"]
        began = time.perf_counter()
        subprocess.run(command + ["-o", str(folder / "straight.zarr")], check=True,
                       capture_output=True)
        straight = time.perf_counter() - began
        blocks = -(-realisations // 4096)
        records = folder / "resumed.zarr.partial" / ".blocks"
        child = subprocess.Popen(command + ["-o", str(folder / "resumed.zarr"), "--resume"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        while child.poll() is None and \
                not (records.is_dir() and len(list(records.glob("*.npz"))) >= blocks // 2):
            time.sleep(0.2)
        child.send_signal(signal.SIGTERM)
        child.wait()
        held = len(list(records.glob("*.npz")))
        began = time.perf_counter()
        subprocess.run(command + ["-o", str(folder / "resumed.zarr"), "--resume"], check=True,
                       capture_output=True)
        resumed = time.perf_counter() - began
        with xr.open_zarr(folder / "straight.zarr") as one, \
                xr.open_zarr(folder / "resumed.zarr") as two:
            same = one.load().identical(two.load())
    print(f"  stopped with {held} of {blocks} blocks in the store; the resumed run took "
          f"{resumed:.1f} s against {straight:.1f} s straight; the same bits: {same}",
          flush=True)


def cluster_ratio(realisations, times, threads_per_worker):
    from distributed import Client, LocalCluster
    study = make_study(realisations, times)
    seconds = {}
    for workers in (1, 2):
        with LocalCluster(n_workers=workers, threads_per_worker=threads_per_worker,
                          processes=True, host="127.0.0.1",
                          dashboard_address="127.0.0.1:0") as cluster, \
                Client(cluster) as client:
            client.wait_for_workers(workers, timeout=60)
            velk.study(make_study(2000, times), client)      # warm the workers
            began = time.perf_counter()
            velk.study(study, client)
            seconds[workers] = time.perf_counter() - began
        print(f"  {workers} worker(s) x {threads_per_worker} threads: {seconds[workers]:.2f} s",
              flush=True)
    return seconds[1] / seconds[2]


def engine_ratio(realisations, times):
    from velk import _engine
    from velk.study.blocks import sample_block
    study = make_study(realisations, times)
    plan = study.plan()
    rows = np.tile(plan.template, (realisations, 1))
    rows[:, plan.elements] = sample_block(plan, 0, realisations)
    _engine.evaluate_batch(rows[:100], None, plan.times, 0.0, 0)       # warm the engine
    began = time.perf_counter()
    _engine.evaluate_batch(rows, None, plan.times, 0.0, 0)
    batch = time.perf_counter() - began
    began = time.perf_counter()
    velk.study(study)
    whole = time.perf_counter() - began
    cells = realisations * times
    print(f"  engine batch alone: {cells / batch:.3g} cells/s; study: {cells / whole:.3g} "
          "cells/s", flush=True)
    return batch / whole


def block_profile(realisations, times):
    """Seconds of each stage of one block on one thread."""
    from velk import _engine
    from velk.study.blocks import sample_block
    from velk.study.summaries import block_parts
    plan = make_study(realisations, times).plan()
    stages = {}
    began = time.perf_counter()
    samples = sample_block(plan, 0, realisations)
    rows = np.tile(plan.template, (realisations, 1))
    rows[:, plan.elements] = samples
    stages["sampling and copula"] = time.perf_counter() - began
    began = time.perf_counter()
    values = _engine.evaluate_batch(rows, None, plan.times, plan.tolerance, 1)[0]
    stages["engine (curves)"] = time.perf_counter() - began
    began = time.perf_counter()
    _engine.find_peaks(rows, plan.times, values, plan.tolerance, 1)
    stages["engine (peak searches)"] = time.perf_counter() - began
    began = time.perf_counter()
    block_parts(values)
    stages["summaries"] = time.perf_counter() - began
    return stages


def scaling(realisations, times, most, repeats):
    """Speeds of local threads and single-threaded workers against one local
    thread, all measured in this run: ``repeats`` rounds, each timing every
    setup once in turn, and each setup's best time (the least disturbed by
    other work on a shared machine) taken, with the range of the ratios."""
    import contextlib
    from distributed import Client, LocalCluster
    study = make_study(realisations, times)
    velk.study(make_study(2000, times), threads=1)                      # warm up

    def timed(*arguments, **options):
        began = time.perf_counter()
        velk.study(study, *arguments, **options)
        return time.perf_counter() - began

    with contextlib.ExitStack() as stack:
        setups = [(f"{k} local thread{'s' if k > 1 else ''}", 0.85 * k if k > 1 else 1.0,
                   (), {"threads": k}) for k in range(1, most + 1)]
        for k in range(1, most + 1):
            cluster = stack.enter_context(LocalCluster(
                n_workers=k, threads_per_worker=1, processes=True, host="127.0.0.1",
                dashboard_address="127.0.0.1:0"))
            client = stack.enter_context(Client(cluster))
            client.wait_for_workers(k, timeout=60)
            velk.study(make_study(2000, times), client)                 # warm the workers
            setups.append((f"{k} worker{'s' if k > 1 else ''}", 0.9 if k == 1 else 0.85 * k,
                           (client,), {}))
        seconds = {name: [] for name, *_ in setups}
        for round_ in range(repeats):
            for name, _, arguments, options in setups:
                seconds[name].append(timed(*arguments, **options))
            print(f"  round {round_ + 1}: " + ", ".join(
                f"{name} {seconds[name][-1]:.2f} s" for name, *_ in setups), flush=True)
    one = seconds[setups[0][0]]
    for name, target, *_ in setups[1:]:
        ratios = [a / b for a, b in zip(one, seconds[name])]
        print(f"  {name}: speed {min(one) / min(seconds[name]):.2f} of one local thread, best "
              f"times (target {target:.2f}; round by round {min(ratios):.2f}-{max(ratios):.2f})",
              flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--sizes", type=int, nargs="+", default=[10_000, 100_000, 1_000_000])
    parser.add_argument("--times", type=int, default=100)
    parser.add_argument("--chain", choices=("legs", "closed"), default="legs",
                        help="the memory table's and resume's chain: two legs, or one (closed "
                             "form, cheap)")
    parser.add_argument("--resume", type=int, metavar="N",
                        help="only the resume check, on N realisations")
    parser.add_argument("--cluster-realisations", type=int, default=200_000)
    parser.add_argument("--threads-per-worker", type=int, default=4)
    parser.add_argument("--scaling", type=int, metavar="K",
                        help="only the scaling of threads and workers, up to K")
    parser.add_argument("--repeats", type=int, default=3,
                        help="rounds of the scaling's setups (each setup's best is taken)")
    parser.add_argument("--one", type=int, help=argparse.SUPPRESS)
    options = parser.parse_args()
    if options.one:
        print(json.dumps(measure_one(options.one, options.times, options.chain)))
        return
    if options.resume:
        print(f"resume, {options.resume} realisations x {options.times}:")
        resume_check(options.resume, options.times, options.chain)
        return
    if options.scaling:
        print("one block of 4096 realisations on one thread:")
        for stage, seconds in block_profile(4096, options.times).items():
            print(f"  {stage}: {seconds:.3f} s", flush=True)
        print(f"scaling, {options.cluster_realisations} realisations x {options.times}:")
        scaling(options.cluster_realisations, options.times, options.scaling, options.repeats)
        return
    print("peak RSS of streamed studies into a Zarr store (a fresh process each):")
    memory_table(options.sizes, options.times, options.chain)
    print(f"local cluster, {options.cluster_realisations} realisations x {options.times}:")
    ratio = cluster_ratio(options.cluster_realisations, options.times,
                          options.threads_per_worker)
    print(f"  2 workers / 1 worker speed-up: {ratio:.2f}")
    print(f"local engine, {options.cluster_realisations} realisations x {options.times}:")
    print(f"  study / engine batch cells per second: "
          f"{engine_ratio(options.cluster_realisations, options.times):.2f}")


if __name__ == "__main__":
    main()
