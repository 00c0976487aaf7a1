"""The C libraries called through ctypes, as a C host calls them: the
reference the package's results must equal bit for bit.

The libraries come from VELK_REFERENCE_BUILD (a CMake build folder of the
project, as scripts/jobs/python.sh makes) when it is set, else from the
installed package's own copies.  Callers must hand over arrays that hold
every element the walk reads (these functions do not check).
"""
import ctypes
import os
from pathlib import Path

import numpy as np

import velk

_double_p = ctypes.POINTER(ctypes.c_double)
_int_p = ctypes.POINTER(ctypes.c_int)


def _library(build_relative, name):
    build = os.environ.get("VELK_REFERENCE_BUILD")
    path = (Path(build) / build_relative / name if build
            else Path(velk.__file__).parent / name)
    if not path.exists():
        raise FileNotFoundError(f"reference library {path} not found (set VELK_REFERENCE_BUILD "
                                "to a CMake build folder of the project)")
    return ctypes.CDLL(str(path))


_eng = _library("src/dropin", "libvelk_eng.so")
_eng.Manypath.restype = ctypes.c_double
_eng.Manypath.argtypes = [ctypes.c_double, ctypes.c_double, ctypes.c_double, ctypes.c_double,
                          ctypes.c_int32, ctypes.c_int32, ctypes.POINTER(ctypes.c_uint16),
                          ctypes.c_int32, _double_p]
_eng.ManypathArray.restype = ctypes.c_double
_eng.ManypathArray.argtypes = [_double_p, ctypes.c_double, ctypes.c_double, ctypes.c_double,
                               ctypes.c_int32, ctypes.c_int32, ctypes.POINTER(ctypes.c_uint16),
                               ctypes.c_int32, _double_p, ctypes.c_int32, ctypes.c_int32,
                               ctypes.c_int32, _double_p]

_accurate = _library("src/accurate", "libvelk.so")
_accurate.velk_evaluate.restype = ctypes.c_int
_accurate.velk_evaluate.argtypes = [_double_p, ctypes.c_int, _double_p, ctypes.c_int,
                                    ctypes.c_double, _double_p, _double_p]
_accurate.velk_evaluate_batch.restype = ctypes.c_int
_accurate.velk_evaluate_batch.argtypes = [_double_p, ctypes.c_int, ctypes.c_int, _int_p,
                                          _double_p, ctypes.c_int, ctypes.c_double, ctypes.c_int,
                                          _double_p, _double_p, _int_p]
_accurate.velk_evaluate_decay_chain.restype = ctypes.c_int
_accurate.velk_evaluate_decay_chain.argtypes = [_double_p, ctypes.c_int, _double_p, ctypes.c_int,
                                                ctypes.c_double, _double_p, _double_p]
_accurate.velk_evaluate_decay_chain_gradient.restype = ctypes.c_int
_accurate.velk_evaluate_decay_chain_gradient.argtypes = [
    _double_p, ctypes.c_int, _double_p, ctypes.c_int, ctypes.c_double, _double_p, _double_p,
    _double_p, _double_p, _double_p, _double_p]
_accurate.velk_decay_chain_members.restype = ctypes.c_int
_accurate.velk_decay_chain_members.argtypes = [_double_p, ctypes.c_int]
_accurate.velk_status_message.restype = ctypes.c_char_p
_accurate.velk_status_message.argtypes = [ctypes.c_int]

LIBRARY_PATHS = (_eng._name, _accurate._name)


def _doubles(array):
    array = np.ascontiguousarray(array, dtype=float)
    return array, array.ctypes.data_as(_double_p)


def manypath(time, shift, aspect, scale, method, terms, path_list, count=None):
    """Manypath on path_list with element count `count` (default: its size)."""
    path_list, pointer = _doubles(path_list)
    length = ctypes.c_uint16(path_list.size if count is None else count)
    return _eng.Manypath(time, shift, aspect, scale, method, terms, ctypes.byref(length), 0,
                         pointer)


def manypath_array(times, shift, aspect, scale, method, terms, path_rows, length):
    """ManypathArray over the rows of a 2-D array: a rows x times array."""
    times, time_pointer = _doubles(times)
    rows, row_pointer = _doubles(path_rows)
    results = np.empty(max(rows.shape[0] * times.size, 1))
    count = ctypes.c_uint16(length)
    _eng.ManypathArray(time_pointer, shift, aspect, scale, method, terms, ctypes.byref(count), 0,
                       row_pointer, rows.shape[0], times.size, rows.shape[1],
                       results.ctypes.data_as(_double_p))
    return results[:rows.shape[0] * times.size].reshape(rows.shape[0], times.size)


def evaluate(path_list, times, tolerance=0.0):
    """velk_evaluate: (values, errors, status)."""
    path_list, list_pointer = _doubles(path_list)
    times, time_pointer = _doubles(times)
    values = np.empty(times.size)
    errors = np.empty(times.size)
    status = _accurate.velk_evaluate(list_pointer, path_list.size, time_pointer, times.size,
                                     tolerance, values.ctypes.data_as(_double_p),
                                     errors.ctypes.data_as(_double_p))
    return values, errors, status


def evaluate_decay_chain(path_list, times, tolerance=0.0):
    """velk_evaluate_decay_chain: (values, errors, status), values and errors
    shaped (members, times)."""
    path_list, list_pointer = _doubles(path_list)
    times, time_pointer = _doubles(times)
    members = max(_accurate.velk_decay_chain_members(list_pointer, path_list.size), 0)
    values = np.full((members, times.size), np.nan)
    errors = np.full((members, times.size), np.nan)
    status = _accurate.velk_evaluate_decay_chain(list_pointer, path_list.size, time_pointer,
                                                 times.size, tolerance,
                                                 values.ctypes.data_as(_double_p),
                                                 errors.ctypes.data_as(_double_p))
    return values, errors, status


def evaluate_decay_chain_gradient(path_list, times, tolerance=0.0):
    """velk_evaluate_decay_chain_gradient: (values, errors, gradients, gradient
    errors, time derivatives, their errors, status), gradients shaped
    (members, times, elements)."""
    path_list, list_pointer = _doubles(path_list)
    times, time_pointer = _doubles(times)
    members = max(_accurate.velk_decay_chain_members(list_pointer, path_list.size), 0)
    out = [np.full((members, times.size), np.nan) for _ in range(2)]
    out += [np.full((members, times.size, path_list.size), np.nan) for _ in range(2)]
    out += [np.full((members, times.size), np.nan) for _ in range(2)]
    status = _accurate.velk_evaluate_decay_chain_gradient(
        list_pointer, path_list.size, time_pointer, times.size, tolerance,
        *[array.ctypes.data_as(_double_p) for array in out])
    return (*out, status)


def evaluate_batch(path_rows, times, lengths=None, tolerance=0.0, threads=1):
    """velk_evaluate_batch: (values, errors, row statuses, status)."""
    rows, row_pointer = _doubles(path_rows)
    times, time_pointer = _doubles(times)
    values = np.empty((rows.shape[0], times.size))
    errors = np.empty((rows.shape[0], times.size))
    row_status = np.empty(rows.shape[0], dtype=np.intc)
    length_pointer = None
    if lengths is not None:
        lengths = np.ascontiguousarray(lengths, dtype=np.intc)
        length_pointer = lengths.ctypes.data_as(_int_p)
    status = _accurate.velk_evaluate_batch(
        row_pointer, rows.shape[0], rows.shape[1], length_pointer, time_pointer, times.size,
        tolerance, threads, values.ctypes.data_as(_double_p), errors.ctypes.data_as(_double_p),
        row_status.ctypes.data_as(_int_p))
    return values, errors, row_status, status


def status_message(status):
    return _accurate.velk_status_message(status).decode()
