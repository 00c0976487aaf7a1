"""The engine calls release the interpreter lock, so other Python threads run
while an engine works.

Without timing anything: with a switch interval far longer than any call
here, a thread hands the interpreter over only when it releases the lock
itself.  The main thread starts a worker that makes one call and then sets
`done`; the main thread can run again before `done` is set only if the call
released the lock (the worker cannot take it back until the main thread
blocks in join).  The main thread must already wait for the lock when the
call releases it, which a busy machine may delay past a short call: each
case gets several tries, and a call that keeps the lock fails them all."""
import sys
import threading

import numpy as np
import pytest

import velk
from velk import faithful

CHAIN = velk.Chain([velk.FirstOrderSource(rate=0.1, inventory=2, amplitude=3),
                    velk.Dispersive(velocity=1, dispersivity=0.5, decay=0.01, length=10)])
ROWS = np.tile(CHAIN.path_list, (50, 1))
TIMES = np.linspace(1.0, 200.0, 100)
MANY_TIMES = np.linspace(1.0, 200.0, 100000)
TRIES = 10


def other_thread_ran_during(call):
    done = threading.Event()

    def work():
        call()
        done.set()

    worker = threading.Thread(target=work)
    worker.start()
    ran = not done.is_set()
    worker.join()
    return ran


@pytest.mark.parametrize("call", [
    lambda: velk.evaluate(CHAIN, MANY_TIMES),
    lambda: velk.evaluate_batch(ROWS, TIMES, threads=2),
    lambda: faithful.manypath_array(TIMES, 0.0, 1.0, 8.0, 0, 20, ROWS),
], ids=["evaluate", "evaluate_batch", "manypath_array"])
def test_other_threads_run_during_an_engine_call(call):
    call()  # imports and first-use work done before the tries
    interval = sys.getswitchinterval()
    sys.setswitchinterval(30.0)
    try:
        ran = any(other_thread_ran_during(call) for _ in range(TRIES))
    finally:
        sys.setswitchinterval(interval)
    assert ran
