"""Arguments that numpy would convert silently, or that could reach the
engines in a form they cannot take: each is refused before any engine runs,
as a Python exception that names the argument and the offending value.

The first rows are the reproducers of the hostile-argument attack (a length
of 2**32 + 17 read as 17, a bool column read as 1.0, None times reported as
NaN); the others the same conversions at every entry that takes numbers."""
import numpy as np
import pandas as pd
import pytest

import velk
from velk import _engine, faithful

CHAIN = velk.Chain([velk.FirstOrderSource(rate=0.1, inventory=2, amplitude=3),
                    velk.Dispersive(velocity=1, dispersivity=0.5, decay=0.01, length=10)])
ROWS = np.tile(CHAIN.path_list, (2, 1))
TIMES = [1.0, 10.0]
RAW = [0, 7, 0.1, 0, 2, 0, 3]


def batch(**arguments):
    return lambda: velk.evaluate_batch(arguments.pop("chains", ROWS), arguments.pop("times", TIMES),
                                       **arguments)


def frame_column(values):
    return lambda: velk.evaluate_batch(pd.DataFrame({"1.velocity": values}), TIMES,
                                       template=CHAIN, labels_from=0)


HOSTILE = [
    # the attack's reproducers
    ("length beyond 32 bits", batch(chains=ROWS[:1], lengths=np.array([2**32 + 17])), ValueError,
     "lengths[0] is 4294967313; lengths must be 1 integers (one per row) of 0 to 65535"),
    ("bool column", frame_column([True, False]), ValueError,
     "column '1.velocity' must hold numbers, got bool: a boolean is not a number"),
    ("None as times", lambda: velk.evaluate(CHAIN, None), TypeError,
     "times must be a number or a 1-D array of numbers, got None"),
    # integers that do not fit
    ("unsigned length", batch(chains=ROWS[:1], lengths=np.array([2**64 - 1], dtype=np.uint64)),
     ValueError, "lengths[0] is 18446744073709551615"),
    ("length beyond 64 bits", batch(chains=ROWS[:1], lengths=[2**70]), ValueError,
     "lengths[0] is 1180591620717411303424"),
    ("float lengths", batch(lengths=[17.0, 17.0]), TypeError, "got [17.0, 17.0] (of float64)"),
    ("threads beyond the engine's int", batch(threads=2**40), ValueError,
     "threads must be 0 (every core this process may run on) or a positive integer, got "
     "1099511627776"),
    ("float threads", batch(threads=2.0), TypeError, "threads must be 0"),
    ("faithful terms beyond 32 bits", lambda: faithful.manypath(10.0, 0, 1, 8, 0, 2**32 + 17, RAW),
     ValueError, "terms must be an integer that fits in 32 bits, got 4294967313"),
    ("time beyond a double", lambda: velk.evaluate(CHAIN, [2**1100]), ValueError,
     "times[0] is 135829852904938584...8948790552744165376, beyond the range of a double"),
    ("long double time beyond a double", lambda: velk.evaluate(
        CHAIN, np.array([1.0, "1e400"], dtype=np.longdouble)
        if np.finfo(np.longdouble).maxexp > 1024 else [1.0, 2**1100]),
     ValueError, "times[1] is "),
    ("tolerance beyond a double", lambda: velk.evaluate(CHAIN, TIMES, tolerance=10**400),
     ValueError, "tolerance is 100000000000000000...0000000000000000000, beyond the range of a double"),
    # booleans as numbers
    ("bool time", lambda: velk.evaluate(CHAIN, True), TypeError,
     "times is True; a boolean is not a number"),
    ("bool among times", lambda: velk.evaluate(CHAIN, [1.0, True]), TypeError,
     "times[1] is True; a boolean is not a number"),
    ("bool time array", lambda: velk.evaluate(CHAIN, np.array([True])), TypeError,
     "times holds booleans"),
    ("bool gradient times", lambda: velk.evaluate(CHAIN, [False, 1.0], gradient=True), TypeError,
     "times[0] is False"),
    ("bool batch times", batch(times=[1.0, np.True_]), TypeError, "times[1] is True"),
    ("bool in a path list", lambda: velk.evaluate(RAW[:6] + [True], TIMES), TypeError,
     "path_list[6] is True; a boolean is not a number"),
    ("bool in path rows", batch(chains=[RAW, RAW[:2] + [True] + RAW[3:]]), TypeError,
     "chains[1][2] is True"),
    ("bool among column values", frame_column(np.array([1.0, True], dtype=object)), ValueError,
     "column '1.velocity' must hold numbers, got object (realisation 1 is True)"),
    ("bool length", batch(chains=ROWS[:1], lengths=[True]), TypeError,
     "lengths[0] is True; a boolean is not a number"),
    ("bool threads", batch(threads=True), TypeError, "threads is True; a boolean is not a number"),
    ("bool tolerance", lambda: velk.evaluate(CHAIN, TIMES, tolerance=True), TypeError,
     "tolerance must be a number, got True"),
    ("bool parameter of a raw chain",
     lambda: velk.Chain.from_path_list(CHAIN.path_list).with_parameters({"1.velocity": True}),
     TypeError, "parameter '1.velocity' must be a number, got True"),
    ("bool faithful terms", lambda: faithful.manypath(10.0, 0, 1, 8, 0, True, RAW), TypeError,
     "terms is True; a boolean is not a number"),
    ("bool faithful times", lambda: faithful.manypath_array([True], 0, 1, 8, 0, 20, [RAW]),
     TypeError, "times[0] is True"),
    # None, text, complex and masked values
    ("None as gradient times", lambda: velk.evaluate(CHAIN, None, gradient=True), TypeError,
     "times must be a number or a 1-D array of numbers, got None"),
    ("None as batch times", batch(times=None), TypeError, "got None"),
    ("None among times", lambda: velk.evaluate(CHAIN, [1.0, None]), TypeError,
     "times must be a number or a 1-D array of numbers, got [1.0, None] (times[1] is None)"),
    ("None as a chain", lambda: velk.evaluate(None, TIMES), TypeError,
     "chain must be a Chain or a path list, got None"),
    ("text tolerance", lambda: velk.evaluate(CHAIN, TIMES, tolerance="1e-6"), TypeError,
     "tolerance must be a number, got '1e-6'"),
    ("complex times", lambda: velk.evaluate(CHAIN, [1 + 2j]), TypeError, "got [(1+2j)]"),
    ("masked time", lambda: velk.evaluate(CHAIN, np.ma.masked_array(TIMES, mask=[0, 1])),
     ValueError, "times[1] is masked"),
    ("long text is cut", lambda: velk.evaluate(CHAIN, "x" * 10**6), TypeError, "xxx...xxx"),
    # the compiled module's own guard
    ("int64 lengths at the binding", lambda: _engine.evaluate_batch(
        ROWS, np.array([17, 17]), np.array(TIMES), 0.0, 1), TypeError,
     "lengths must be an array of 32-bit integers"),
]


@pytest.mark.parametrize("call, error, fragment", [row[1:] for row in HOSTILE],
                         ids=[row[0] for row in HOSTILE])
def test_hostile_arguments_are_refused_naming_the_value(call, error, fragment):
    with pytest.raises(error) as raised:
        call()
    message = str(raised.value)
    assert fragment in message
    assert len(message) < 1000
