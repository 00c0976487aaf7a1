"""The drop-in library's two entry points, as they are.

``manypath`` and ``manypath_array`` call ``Manypath`` and ``ManypathArray`` of
libvelk_eng.so with the arguments unchanged, so every result -- special
results included -- is bit for bit what a C host gets for the same
arguments.  Nothing is validated beyond what keeps the interpreter alive:
arrays of the wrong shape or size, booleans, None or text where numbers
belong (TypeError), integer arguments outside 32 bits, lists
whose records the library would read past the end of the array, and, in the
contour mode, a solubility-limited source that is not the first record (on
which the library ends the process) raise ValueError; so does a
velk.DecayChain, which the library cannot read.  Values that are not
numbers run through the library's arithmetic, as in C.
"""
from __future__ import annotations

import numpy as np

from . import _engine
from .arguments import integer, number_array, real
from .chain import Chain
from .decay_chain import DecayChain

# Summation methods (the method argument).
DIRECT_SUM = 0
FORWARD_RECURRENCE = 1
BACKWARD_RECURRENCE = -1

# Special results.
NO_OUTPUT = 0.0
CLOSED_FORM_UNSUPPORTED = -2.0
NEGATIVE_TERM_COUNT = -3.0
MALFORMED_PATH_LIST = -4.0
ZERO_DISPERSIVITY = -999.0
RESULT_FLOOR = 1e-40

SPECIAL_RESULTS = {
    CLOSED_FORM_UNSUPPORTED: "terms is 0 and the chain has no closed form",
    NEGATIVE_TERM_COUNT: "terms is negative",
    MALFORMED_PATH_LIST: "the record lengths do not walk the list forward to its end",
    ZERO_DISPERSIVITY: "contour mode and a leg of dispersivity 0",
}

_INT32 = (-2**31, 2**31 - 1)


def _int32(value, name):
    return integer(value, name, *_INT32, "an integer that fits in 32 bits")


def _real(value, name):
    return real(value, name, "a number")


def _array(value, name):
    if isinstance(value, Chain):
        return value.path_list
    if isinstance(value, DecayChain):
        raise ValueError(f"{name} is a decay chain, which the drop-in library cannot read (it "
                         "carries one substance, and would take the decay-chain source's kind "
                         "code for a divisor); velk.evaluate gives every member's values with "
                         "their error estimates")
    return number_array(value, name, "an array of numbers")


def manypath(time, shift, aspect, scale, method, terms, path_list):
    """Manypath: one chain at one time.  ``path_list`` is a 1-D array (or a
    Chain) whose size is the element count (7 to 65535)."""
    array = _array(path_list, "path_list")
    if array.ndim != 1:
        raise ValueError(f"path_list must be 1-D (its size is the element count), got shape "
                         f"{array.shape}")
    return _engine.manypath(_real(time, "time"), _real(shift, "shift"), _real(aspect, "aspect"),
                            _real(scale, "scale"), _int32(method, "method"),
                            _int32(terms, "terms"), array)


def manypath_array(times, shift, aspect, scale, method, terms, path_rows, length=None):
    """ManypathArray: many chains at many times, as a rows x times array.

    ``path_rows`` is 2-D (rows x row stride), each row holding a path list
    of ``length`` elements (default: the stride); ``times`` is 1-D (a number
    counts as one time)."""
    time_array = _array(times, "times")
    if time_array.ndim == 0:
        time_array = time_array.reshape(1)
    if time_array.ndim != 1:
        raise ValueError(f"times must be 1-D, got shape {time_array.shape}")
    rows = _array(path_rows, "path_rows")
    if rows.ndim != 2:
        raise ValueError(f"path_rows must be 2-D (rows x row stride), got shape {rows.shape}")
    length = rows.shape[1] if length is None else _int32(length, "length")
    if not 0 <= length <= 65535:
        raise ValueError(f"length must be 0 to 65535 (a 16-bit element count), got {length}")
    return _engine.manypath_array(time_array, _real(shift, "shift"), _real(aspect, "aspect"),
                                  _real(scale, "scale"), _int32(method, "method"),
                                  _int32(terms, "terms"), rows, length)
