"""velk.evaluate_batch: many chains at the same times on the accurate engine.

The chains are given as

* a list of Chains (or raw path lists), of any lengths;
* a 2-D array of raw path lists, one per row (``lengths`` gives each row's
  element count, default the row length);
* a pandas DataFrame of sampled parameters and a ``template`` Chain: each
  column ``R.parameter`` (record R of the template, e.g. ``1.dispersivity``;
  ``R.capacity.K`` for capacity factor K) sets that parameter, one chain per
  row; a ``name`` column labels the rows.  These are the columns of
  ``velk batch --template``, and their numbering is stated as a parameter
  file's is (velk.parameter_table): ``labels_from=0`` (today's labels,
  counting from 0 as in gradients, fits and studies) or ``1`` (a table
  written for earlier versions), the ``labels_from`` that
  ``velk.read_parameter_table`` puts in the frame's attrs, or a column of
  record 0; a table that states none is refused.

The result is ``(values, errors)``: two xarray.DataArrays with dimensions
``realisation`` and ``time``, coordinates the DataFrame's index (or 0..n-1)
and the times, and each realisation's engine status as the coordinate
``status``.  The engine runs on ``threads`` threads (0: every core this
process may run on) with the interpreter lock released; its results do not
depend on the thread count.  Values that missed the tolerance give an
AccuracyWarning naming the realisations and their times.
"""
from __future__ import annotations

import numbers
import warnings

import numpy as np

from . import _engine
from .arguments import integer, integer_array, number_array, shown
from .chain import (LEADING_AMPLITUDE_ELEMENT, MAX_PATH_LIST_LENGTH, Chain, chain_of,
                    parse_parameter_key)
from .errors import EngineError, batch_warning
from .parameter_table import table_base
from .evaluate import DEFAULT_TOLERANCE, engine_tolerance, time_array
from .records import RULE_WORDS, SOURCES, satisfies

ON_ERROR = ("raise", "nan")


def evaluate_batch(chains, times, *, template=None, lengths=None, tolerance=None, threads=0,
                   on_error="raise", labels_from=None):
    """Every chain at every time, with error estimates: ``(values, errors)``;
    for a list of DecayChains, or a DataFrame with a DecayChain template,
    with a ``member`` dimension before the times.

    ``on_error="raise"`` raises EngineError when the engine refuses any
    chain; ``"nan"`` leaves that realisation's values NaN and its negative
    status in the ``status`` coordinate."""
    if on_error not in ON_ERROR:
        raise ValueError(f"on_error must be one of {ON_ERROR}, got {on_error!r}")
    threads = worker_threads(threads)
    from .decay_chain import DecayChain, evaluate_decay_chain_batch
    if isinstance(chains, (list, tuple)) and chains and \
            all(isinstance(chain, DecayChain) for chain in chains):
        if template is not None or lengths is not None:
            raise ValueError("decay chains are given as DecayChains, without template or lengths")
        return evaluate_decay_chain_batch(chains, times, tolerance, threads, on_error)
    if isinstance(template, DecayChain):
        if lengths is not None:
            raise ValueError("a table of a decay chain's parameters takes no lengths")
        chains, labels = _decay_chains_from_frame(chains, template, labels_from)
        values, errors = evaluate_decay_chain_batch(chains, times, tolerance, threads, on_error)
        return tuple(array.assign_coords(**labels) for array in (values, errors))
    engine_tol = engine_tolerance(tolerance)
    rows, row_lengths, labels = path_rows(chains, template=template, lengths=lengths,
                                          labels_from=labels_from)
    times = time_array(times)
    if times.ndim == 0:
        times = times.reshape(1)
    values, errors, row_status, status = _engine.evaluate_batch(
        rows, row_lengths, times, engine_tol, threads)
    if status < 0:
        raise EngineError(status, "evaluate_batch: ")
    refused = np.flatnonzero(row_status < 0)
    if refused.size and on_error == "raise":
        first = refused[0]
        others = f"; {refused.size} rows refused" if refused.size > 1 else ""
        raise EngineError(row_status[first],
                          f"realisation {labels['realisation'][first]!r} (row {first}{others}): ")
    if (row_status > 0).any():
        warnings.warn(batch_warning(values, errors, row_status, times, labels["realisation"],
                                    engine_tol or DEFAULT_TOLERANCE), stacklevel=2)
    return _data_arrays(values, errors, row_status, times, labels, engine_tol or DEFAULT_TOLERANCE)


THREADS_FORM = "0 (every core this process may run on) or a positive integer"
MAX_THREADS = 2**31 - 1   # the engine's int; it starts at most 256 whatever it is asked


def worker_threads(threads):
    """The engine's thread count: 0 (the engine starts one worker per core
    of the process's CPU affinity mask) or a positive int."""
    return integer(threads, "threads", 0, MAX_THREADS, THREADS_FORM)


def _data_arrays(values, errors, row_status, times, labels, tolerance):
    """The values and errors as DataArrays sharing one set of coordinates."""
    try:
        return _data_arrays_from_variables(values, errors, row_status, times, labels, tolerance)
    except (ImportError, AttributeError, TypeError, AssertionError):
        return _data_arrays_public(values, errors, row_status, times, labels, tolerance)


VALUE_ATTRS = {"long_name": "output of the chain"}
ERROR_ATTRS = {"long_name": "absolute error estimate"}
DIMS = ("realisation", "time")


def _coordinates(row_status, times, labels):
    coords = {"realisation": labels["realisation"], "time": times,
              "status": ("realisation", row_status)}
    if "name" in labels:
        coords["name"] = ("realisation", labels["name"])
    return coords


def _data_arrays_public(values, errors, row_status, times, labels, tolerance):
    import xarray as xr
    coords = _coordinates(row_status, times, labels)
    value_array = xr.DataArray(values, dims=DIMS, coords=coords, name="value",
                               attrs={"tolerance": tolerance, **VALUE_ATTRS})
    error_array = xr.DataArray(errors, dims=DIMS, coords=coords, name="error",
                               attrs={"tolerance": tolerance, **ERROR_ATTRS})
    return value_array, error_array


def _data_arrays_from_variables(values, errors, row_status, times, labels, tolerance):
    """The same arrays built from xarray's variables and indexes directly:
    the public constructor spends several times the engine's time on a
    batch of 1,000 x 50 checking and merging coordinates that are known to
    be consistent here.  Uses xarray's internal constructors; any change in
    them falls back to the public one."""
    import pandas as pd
    import xarray as xr
    from xarray.core.indexes import PandasIndex
    from xarray.core.variable import Variable

    indexes = {"realisation": PandasIndex(pd.Index(labels["realisation"]), "realisation"),
               "time": PandasIndex(pd.Index(times), "time")}
    coords = {**indexes["realisation"].create_variables(), **indexes["time"].create_variables(),
              "status": Variable("realisation", row_status)}
    if "name" in labels:
        coords["name"] = Variable("realisation", labels["name"])
    value_array = xr.DataArray(Variable(DIMS, values, {"tolerance": tolerance, **VALUE_ATTRS}),
                               coords=coords, name="value", indexes=indexes, fastpath=True)
    error_array = xr.DataArray(Variable(DIMS, errors, {"tolerance": tolerance, **ERROR_ATTRS}),
                               coords=coords, name="error", indexes=indexes, fastpath=True)
    return value_array, error_array


def path_rows(chains, *, template=None, lengths=None, labels_from=None):
    """The chains as the engine's batch reads them: ``(rows, lengths,
    labels)`` -- a C-contiguous 2-D float64 array with one path list per row,
    each row's element count (or None: the row length), and the
    realisation coordinates (``realisation``, and ``name`` when known)."""
    import pandas as pd
    if isinstance(chains, pd.DataFrame):
        if lengths is not None:
            raise TypeError("lengths applies to a 2-D array of path lists, not to a DataFrame")
        return _rows_from_frame(chains, template, labels_from)
    for option, value in (("template", template), ("labels_from", labels_from)):
        if value is not None:
            raise TypeError(f"{option} applies to a DataFrame of parameters only, got "
                            f"{type(chains).__name__}")
    if isinstance(chains, Chain):
        raise TypeError("evaluate_batch takes many chains: a list of Chains, a 2-D array or "
                        "a DataFrame; use velk.evaluate for one chain, or pass [chain]")
    if isinstance(chains, np.ndarray) or (isinstance(chains, (list, tuple))
                                          and not _has_chains(chains)):
        return _rows_from_array(chains, lengths)
    if lengths is not None:
        raise TypeError("lengths applies to a 2-D array of path lists, not to a list of Chains")
    return _rows_from_chains(chains)


def _has_chains(items):
    return any(isinstance(item, Chain) for item in items)


def _rows_from_array(array, lengths):
    if isinstance(array, (list, tuple)) and len({np.size(row) for row in array}) > 1:
        raise ValueError("the path rows must form a 2-D array of numbers, but their lengths "
                         "differ; for chains of different lengths pass a list of Chains")
    rows = number_array(array, "chains", "a 2-D array of numbers")
    if rows.ndim != 2:
        raise ValueError(f"the path rows must be a 2-D array (realisations x row length), got "
                         f"shape {rows.shape}")
    if lengths is not None:
        form = f"{rows.shape[0]} integers (one per row) of 0 to {MAX_PATH_LIST_LENGTH}"
        lengths = integer_array(lengths, "lengths", 0, MAX_PATH_LIST_LENGTH, form)
        if lengths.shape != (rows.shape[0],):
            raise ValueError(f"lengths must be {form}, got shape {lengths.shape}")
    return rows, lengths, {"realisation": np.arange(rows.shape[0])}


def _rows_from_chains(chains):
    if not hasattr(chains, "__iter__"):
        raise TypeError("chains must be a list of Chains, a 2-D array of path lists or a "
                        f"DataFrame, got {type(chains).__name__}")
    lists, names = [], []
    for i, chain in enumerate(chains):
        if type(chain) is not Chain:
            chain = chain_of(chain, what=f"chain {i}")
        lists.append(chain._path_list)
        names.append(chain.name)
    sizes = np.fromiter(map(len, lists), dtype=np.int32, count=len(lists))
    if sizes.size and (sizes == sizes[0]).all():
        rows = np.concatenate(lists).reshape(len(lists), int(sizes[0]))
    else:
        rows = np.zeros((len(lists), int(sizes.max()) if sizes.size else 7))
        for row, path_list in zip(rows, lists):
            row[:path_list.size] = path_list
    labels = {"realisation": np.arange(len(lists))}
    if any(name is not None for name in names):
        labels["name"] = np.array(["" if name is None else name for name in names], dtype=str)
    return rows, sizes, labels


def _rows_from_frame(frame, template, labels_from):
    if template is None:
        raise TypeError("a DataFrame of parameters needs template=Chain(...): the chain whose "
                        "parameters its columns set")
    template = chain_of(template, what="template")
    base = table_base(frame, labels_from)
    rows = np.tile(template.path_list, (len(frame), 1))
    labels = {"realisation": frame.index.to_numpy()}
    for column in frame.columns:
        if column == "name":
            labels["name"] = frame[column].astype(str).to_numpy(dtype=str)
            continue
        index, name, factor = parse_parameter_key(column, template.records, base)
        parameter = next(p for p in template.records[index].parameters if p.name == name)
        values = _column_numbers(frame, column)
        bad = ~np.isfinite(values) | ~satisfies(parameter.rule, values)
        if bad.any():
            row = int(np.flatnonzero(bad)[0])
            need = RULE_WORDS[parameter.rule]
            raise ValueError(f"column {column!r}, realisation {frame.index[row]!r}: {name} must "
                             f"be a finite number, {need}, got {values[row]!r}")
        rows[:, template.element_of(index, name, factor)] = values
    _check_leading_column(template, rows, labels)
    return rows, None, labels


def _decay_chains_from_frame(frame, template, labels_from):
    """The decay chains of a DataFrame's rows, each the template with the
    parameters its columns name (labelled as ``velk batch --template`` reads
    a decay chain's columns: ``0.members.2.decay``, ``1.retardation.2``), and
    the realisation's coordinates (the frame's index, its ``name`` column)."""
    import pandas as pd
    if not isinstance(frame, pd.DataFrame):
        raise TypeError("a decay-chain template sets the parameters of a DataFrame's rows, got "
                        f"{type(frame).__name__}")
    base = table_base(frame, labels_from)
    labels = {"realisation": frame.index.to_numpy()}
    columns = []
    for column in frame.columns:
        if column == "name":
            labels["name"] = ("realisation", frame[column].astype(str).to_numpy(dtype=str))
            continue
        index, name = template.read_label(column, base)
        columns.append((column, index, name, _column_numbers(frame, column)))
    chains = []
    for row, realisation in enumerate(frame.index):
        try:
            chains.append(template._with_named(
                [(index, name, float(values[row])) for _, index, name, values in columns]))
        except (TypeError, ValueError):
            for column, index, name, values in columns:
                try:
                    template._with_named([(index, name, float(values[row]))])
                except (TypeError, ValueError) as error:
                    raise ValueError(f"column {column!r}, realisation {realisation!r}: "
                                     f"{error}") from None
            raise
    if not chains:
        raise ValueError("the DataFrame has no rows")
    return chains, labels


def _column_numbers(frame, column):
    """A column of parameters as floats: numbers only, never booleans."""
    series = frame[column]
    refusal = f"column {column!r} must hold numbers, got {series.dtype}"
    if series.dtype.kind == "b":
        raise ValueError(f"{refusal}: a boolean is not a number")
    if series.dtype.kind not in "iuf":
        for label, item in series.items():
            if isinstance(item, (bool, np.bool_)) or not isinstance(item, numbers.Real):
                raise ValueError(f"{refusal} (realisation {label!r} is {shown(item)})")
    try:
        return series.to_numpy(dtype=float)
    except (TypeError, ValueError, OverflowError) as error:
        raise ValueError(f"{refusal} ({error})") from None


def _check_leading_column(template, rows, labels):
    leading_is_amplitude = (isinstance(template.records[0], SOURCES))
    if leading_is_amplitude:
        return
    bad = np.flatnonzero(~(rows[:, LEADING_AMPLITUDE_ELEMENT] > 0.0))
    if bad.size:
        raise ValueError(f"realisation {labels['realisation'][bad[0]]!r}: element 6 of the path "
                         "list is not positive, and it is not the leading source's amplitude: "
                         "the engines would return 0 at every time")
