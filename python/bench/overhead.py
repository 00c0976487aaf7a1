"""What the Python layer costs over the C engines: ratios of one run.

    build-python/venv/bin/python -P python/bench/overhead.py

* velk.evaluate on one chain at one time against velk_evaluate called
  through ctypes with its arguments prepared beforehand (ctypes' own cost per
  call is measured on velk_status_message and shown, so the C call's time
  can be read without it);
* velk.evaluate_batch on 1,000 chains x 50 times (as a 2-D array, a list of
  Chains and a DataFrame of parameters with a template) against one
  velk_evaluate_batch call through ctypes, every core for both.

Times are the minimum over repeated runs.  Set VELK_REFERENCE_BUILD to a
CMake build folder to take the C libraries from there (default: the
package's own copies).
"""
import ctypes
import sys
import timeit
from pathlib import Path

import numpy as np
import pandas as pd

import velk

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests"))
import c_reference  # noqa: E402  (the ctypes bindings of the tests)

CHAIN = velk.Chain([velk.FirstOrderSource(rate=0.1, inventory=2, amplitude=3),
                    velk.Dispersive(velocity=1, dispersivity=0.5, decay=0.01, length=10),
                    velk.Divisor(divisor=2)], name="source, leg, divisor")


def best(call, number, repeat=7):
    return min(timeit.repeat(call, number=number, repeat=repeat)) / number


def single():
    lib = c_reference._accurate
    path_list = np.ascontiguousarray(CHAIN.path_list)
    time = np.array([10.0])
    values, errors = np.empty(1), np.empty(1)
    d = c_reference._double_p
    arguments = (path_list.ctypes.data_as(d), path_list.size, time.ctypes.data_as(d), 1, 0.0,
                 values.ctypes.data_as(d), errors.ctypes.data_as(d))
    evaluate_c = lib.velk_evaluate
    message = lib.velk_status_message

    number = 20000
    c_call = best(lambda: evaluate_c(*arguments), number)
    ctypes_floor = best(lambda: message(0), number)
    python_scalar = best(lambda: velk.evaluate(CHAIN, 10.0), number)
    python_array = best(lambda: velk.evaluate(CHAIN, time), number)
    print("one chain x one time (t = 10)")
    print(f"  C velk_evaluate through ctypes   {c_call * 1e6:8.2f} us"
          f"   (ctypes' own cost per call about {ctypes_floor * 1e6:.2f} us)")
    for label, seconds in (("velk.evaluate(chain, 10.0)", python_scalar),
                           ("velk.evaluate(chain, array)", python_array)):
        print(f"  {label:32s} {seconds * 1e6:8.2f} us   +{(seconds - c_call) * 1e6:.2f} us"
              f" over ctypes, +{(seconds - c_call + ctypes_floor) * 1e6:.2f} us over C;"
              f" ratio {seconds / c_call:.3f}")


def batch():
    generator = np.random.default_rng(5)
    rows_count, times = 1000, np.geomspace(1.0, 1000.0, 50)
    frame = pd.DataFrame({"1.dispersivity": generator.uniform(0.2, 2.0, rows_count),
                          "1.velocity": generator.uniform(0.5, 2.0, rows_count)})
    rows, _, _ = velk.path_rows(frame, template=CHAIN, labels_from=0)
    chains = [CHAIN.with_parameters(row) for row in frame.to_dict("records")]

    variants = {
        "C velk_evaluate_batch through ctypes": lambda: c_reference.evaluate_batch(
            rows, times, threads=0),
        "evaluate_batch(2-D array)": lambda: velk.evaluate_batch(rows, times),
        "evaluate_batch(list of Chains)": lambda: velk.evaluate_batch(chains, times),
        "evaluate_batch(DataFrame, template)": lambda: velk.evaluate_batch(
            frame, times, template=CHAIN, labels_from=0),
    }
    # Interleaved, so that the load of a shared machine falls on all alike.
    seconds = {label: float("inf") for label in variants}
    for _ in range(40):
        for label, call in variants.items():
            seconds[label] = min(seconds[label], timeit.timeit(call, number=1))
    c_seconds = seconds.pop("C velk_evaluate_batch through ctypes")
    print(f"\n{rows_count} chains x {times.size} times, every core")
    print(f"  {'C velk_evaluate_batch through ctypes':36s} {c_seconds * 1e3:8.2f} ms")
    for label, value in seconds.items():
        print(f"  {label:36s} {value * 1e3:8.2f} ms   ratio {value / c_seconds:.3f}")


if __name__ == "__main__":
    print(f"libraries: {', '.join(c_reference.LIBRARY_PATHS)}\n")
    single()
    batch()
