"""python -m velk.study FILE [--scheduler ADDRESS] [-o OUT.nc] [--plot BAND.png] [--resume]

Runs the study of a study file on this machine (the accurate engine's
threads) or on a dask.distributed scheduler, with a progress line on
standard error when it is a terminal; writes the dataset (NetCDF-4, or Zarr for a .zarr name;
default FILE's name with .nc in the current folder) and, with --plot, the
percentile band with the median and the peak distribution, and the rank
correlations over time and at the peak.

Exits 0 when done, 2 for a study file or option that is refused, 1 when the
run fails (the output cannot be written, the cluster lost its workers) and
128 + the signal's number when SIGTERM, SIGHUP or SIGINT stops it; a run
that does not finish leaves no output file.
"""
from __future__ import annotations

import argparse
import signal
import sys
import time
from pathlib import Path

EXIT_REFUSED = 2
EXIT_FAILED = 1
_STOPPING_SIGNALS = ("SIGTERM", "SIGHUP", "SIGINT")


class Stopped(BaseException):
    """A stopping signal arrived; unwinding removes the partial output."""

    def __init__(self, number):
        super().__init__(number)
        self.number = number


def _stop(number, frame):
    raise Stopped(number)


def _catch_stopping_signals():
    for name in _STOPPING_SIGNALS:
        number = getattr(signal, name, None)
        if number is not None:
            signal.signal(number, _stop)


def _arguments(argv):
    parser = argparse.ArgumentParser(
        prog="python -m velk.study",
        description="Run a Monte Carlo study from its study file.")
    parser.add_argument("file", help="the study file (JSON)")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="a dask.distributed scheduler, e.g. tcp://10.0.0.5:8786")
    parser.add_argument("-o", "--output", metavar="OUT",
                        help="the dataset to write: .nc (NetCDF-4) or .zarr (default: the "
                             "study file's name with .nc)")
    parser.add_argument("--plot", metavar="IMAGE", help="draw the percentile band here")
    parser.add_argument("--block-size", type=int, default=None,
                        help="realisations per block (the results do not depend on it)")
    parser.add_argument("--threads", type=int, default=None,
                        help="threads (default: every core here, 1 engine thread per "
                             "task on a scheduler)")
    parser.add_argument("--resume", action="store_true",
                        help="with a .zarr output: keep the finished blocks when the study "
                             "is stopped, and take them up again instead of running them")
    parser.add_argument("--quiet", action="store_true",
                        help="no progress line (there is none unless standard error is a "
                             "terminal)")
    return parser.parse_args(argv)


class Progress:
    """A progress line on a terminal, rewritten in place and cleared at the end."""

    def __init__(self, stream, name):
        self.stream, self.name, self.began = stream, name, time.perf_counter()
        self.shown = ""

    def __call__(self, done, total):
        elapsed = time.perf_counter() - self.began
        rate = done / elapsed if elapsed > 0 else 0.0
        line = (f"{self.name}: {done}/{total} realisations ({100 * done / total:.0f} %), "
                f"{elapsed:.1f} s, {rate:.0f}/s")
        self.stream.write("\r" + line.ljust(len(self.shown)))
        self.stream.flush()
        self.shown = line

    def close(self):
        if self.shown:
            self.stream.write("\r" + " " * len(self.shown) + "\r")
            self.stream.flush()


def main(argv=None):
    options = _arguments(argv)
    from . import load_study, run_study
    from .output import OutputError
    from .runner import StudyError
    try:
        study = load_study(options.file)
        output = Path(options.output) if options.output else \
            Path(Path(options.file).stem + ".nc")
        client = None
        if options.scheduler:
            from distributed import Client
            client = Client(options.scheduler, timeout=30)
        shown = not options.quiet and sys.stderr.isatty()   # no redrawn lines in a log
        progress = Progress(sys.stderr, Path(options.file).name) if shown else None
        began = time.perf_counter()
        try:
            try:
                result = run_study(study, client, block_size=options.block_size,
                                   output=output, threads=options.threads, progress=progress,
                                   resume=options.resume)
            except ValueError as error:    # refused before it ran: say which study
                raise ValueError(f"{options.file}: {error}") from None
        finally:
            if progress is not None:
                progress.close()
            if client is not None:
                client.close()
        elapsed = time.perf_counter() - began
        cells = study.realisations * study.times.size
        print(f"{study.realisations} realisations x {study.times.size} times in {elapsed:.1f} s "
              f"({cells / elapsed:.3g} values/s); wrote {output}")
        if options.plot:
            import matplotlib
            matplotlib.use("Agg")
            from .plot import plot_study
            plot_study(result, options.plot)
            print(f"plot: {options.plot}")
    except (OutputError, StudyError) as error:
        print(f"python -m velk.study: {error}", file=sys.stderr)
        return EXIT_FAILED
    except (OSError, ValueError, TypeError) as error:
        print(f"python -m velk.study: {error}", file=sys.stderr)
        return EXIT_REFUSED
    except Stopped as stopped:
        print(f"python -m velk.study: stopped by {signal.Signals(stopped.number).name}; no "
              "output written", file=sys.stderr)
        return 128 + stopped.number
    return 0


if __name__ == "__main__":
    _catch_stopping_signals()
    sys.exit(main())
