"""Measured data for a fit: times, values and optional standard deviations.

``read_data`` takes a CSV file (columns ``time``, ``value`` and optionally
``sigma``, in any order, with a header line; blank lines and lines starting
with ``#`` are skipped; other columns are ignored), a pandas DataFrame with
those columns, a dict of arrays, or a ``(times, values[, sigma])`` tuple.
The data of a decay chain name the member of each point in a ``member``
column (its name, or ``CHAIN:MEMBER`` as velk eval names its columns).
Every message names the offending value and where it stands: the file and
line, or the row.  Times must be finite and in increasing order (within
each member; repeated times, replicates, are allowed); values finite; sigma
finite and positive.
"""
from __future__ import annotations

import csv
from dataclasses import dataclass
from pathlib import Path

import numpy as np

COLUMNS = ("time", "value", "sigma")
MEMBER = "member"


@dataclass(frozen=True)
class FitData:
    """The data of a fit: ``times``, ``values``, ``sigma`` (None when not
    given) as float arrays; ``where[i]`` says where point i came from;
    ``members`` each point's member as written (a decay chain's), else None."""

    times: np.ndarray
    values: np.ndarray
    sigma: np.ndarray | None
    where: tuple
    source: str
    members: tuple | None = None

    def __len__(self):
        return self.times.size


def read_data(data, *, sigma=None):
    """The FitData of a CSV path, a DataFrame, a dict or a tuple of arrays;
    ``sigma`` (a number or an array) gives standard deviations the data do
    not hold."""
    if isinstance(data, FitData):
        times, values, sigmas, where, source, members = (
            data.times, data.values, data.sigma, list(data.where), data.source, data.members)
    elif isinstance(data, (str, Path)):
        times, values, sigmas, where, source, members = _read_csv(Path(data))
    else:
        times, values, sigmas, where, source, members = _read_columns(data)
    if sigma is not None:
        if sigmas is not None:
            raise ValueError(f"{source} has a sigma column; do not give sigma= as well")
        sigmas = np.broadcast_to(np.asarray(sigma, dtype=float), times.shape).copy()
    _check(times, values, sigmas, where, source, members)
    return FitData(times, values, sigmas, tuple(where), source, members)


def _read_csv(path):
    try:
        handle = path.open(newline="", encoding="utf-8")
    except OSError as error:
        raise OSError(f"cannot read {path}: {error.strerror or error}") from None
    with handle:
        reader = csv.reader(handle)
        header, columns, rows, where, members = None, None, [], [], []
        for row in reader:
            line = reader.line_num
            if not row or all(not cell.strip() for cell in row) or row[0].lstrip().startswith("#"):
                continue
            if header is None:
                header = [cell.strip() for cell in row]
                columns = _header_columns(header, f"{path}:{line}")
                continue
            if len(row) != len(header):
                raise ValueError(f"{path}:{line}: {len(row)} fields, but the header has "
                                 f"{len(header)} ({', '.join(header)})")
            if MEMBER in columns:
                member = row[columns[MEMBER]].strip()
                if not member:
                    raise ValueError(f"{path}:{line}: the member is empty; name the member the "
                                     "row measures")
                members.append(member)
            numbers = []
            for name in COLUMNS:
                if name not in columns:
                    continue
                text = row[columns[name]].strip()
                try:
                    numbers.append(float(text))
                except ValueError:
                    raise ValueError(f"{path}:{line}: {name} {text!r} is not a number") from None
            rows.append(numbers)
            where.append(f"{path}:{line}")
    if header is None:
        raise ValueError(f"{path}: no header line (time,value[,sigma]) and no data")
    if not rows:
        raise ValueError(f"{path}: no data below the header")
    table = np.array(rows, dtype=float)
    sigmas = table[:, 2].copy() if "sigma" in columns else None
    return (table[:, 0].copy(), table[:, 1].copy(), sigmas, where, str(path),
            tuple(members) if MEMBER in columns else None)


def _header_columns(header, where):
    columns = {}
    for name in COLUMNS + (MEMBER,):
        if header.count(name) > 1:
            raise ValueError(f"{where}: the column {name!r} appears twice")
        if name in header:
            columns[name] = header.index(name)
    missing = [name for name in COLUMNS[:2] if name not in columns]
    if missing:
        raise ValueError(f"{where}: the header ({', '.join(header)}) has no "
                         f"{' and no '.join(map(repr, missing))} column; the data need "
                         "columns time, value and optionally sigma")
    return columns


def _read_columns(data):
    import pandas as pd
    if isinstance(data, tuple):
        if len(data) not in (2, 3):
            raise ValueError(f"data as a tuple is (times, values) or (times, values, sigma), "
                             f"got {len(data)} items")
        data = {name: column for name, column in zip(COLUMNS, data) if column is not None}
    if isinstance(data, pd.DataFrame):
        labels = list(data.index)
        source = "the DataFrame"
        missing = [name for name in COLUMNS[:2] if name not in data.columns]
    elif isinstance(data, dict):
        missing = [name for name in COLUMNS[:2] if name not in data]
        labels, source = None, "the data"
    else:
        raise TypeError("data must be a CSV file's path, a DataFrame, a dict or a tuple of "
                        f"arrays, got {type(data).__name__}")
    if missing:
        raise ValueError(f"{source} has no {' and no '.join(map(repr, missing))} column; the "
                         "data need columns time, value and optionally sigma")
    arrays = {}
    for name in COLUMNS:
        if name not in data:
            continue
        column = data[name]
        try:
            array = np.asarray(column, dtype=float)
        except (TypeError, ValueError):
            raise ValueError(f"{source}: column {name!r} must hold numbers") from None
        if array.ndim != 1:
            raise ValueError(f"{source}: column {name!r} must be 1-D, got shape {array.shape}")
        arrays[name] = array
    sizes = {name: array.size for name, array in arrays.items()}
    if len(set(sizes.values())) != 1:
        raise ValueError(f"{source}: the columns differ in length ({sizes})")
    if arrays["time"].size == 0:
        raise ValueError(f"{source} holds no data")
    if labels is None:
        labels = range(arrays["time"].size)
    where = [f"{source}, row {label!r}" for label in labels]
    members = None
    if MEMBER in data:
        members = tuple(data[MEMBER])
        if len(members) != arrays["time"].size:
            raise ValueError(f"{source}: the member column holds {len(members)} entries for "
                             f"{arrays['time'].size} times")
        for i, member in enumerate(members):
            if not isinstance(member, str) or not member:
                raise ValueError(f"{where[i]}: the member is {member!r}; name it by the "
                                 "member's name (text)")
    return (arrays["time"].copy(), arrays["value"].copy(),
            arrays["sigma"].copy() if "sigma" in arrays else None, where, source, members)


def _check(times, values, sigmas, where, source, members):
    named = [("time", times), ("value", values)]
    if sigmas is not None:
        named.append(("sigma", sigmas))
    for name, array in named:
        bad = np.flatnonzero(~np.isfinite(array))
        if bad.size:
            i = int(bad[0])
            raise ValueError(f"{where[i]}: {name} is {array[i]!r}; every {name} must be a "
                             "finite number")
    if sigmas is not None:
        bad = np.flatnonzero(~(sigmas > 0.0))
        if bad.size:
            i = int(bad[0])
            raise ValueError(f"{where[i]}: sigma is {_number(sigmas[i])}; a standard "
                             "deviation must be positive")
    if members is None:
        back = np.flatnonzero(np.diff(times) < 0.0)
        if back.size:
            i = int(back[0]) + 1
            raise ValueError(f"{where[i]}: time {_number(times[i])} follows "
                             f"{_number(times[i - 1])} ({where[i - 1]}); the times must be in "
                             "increasing order")
        return
    last = {}
    for i, member in enumerate(members):
        if member in last and times[i] < times[last[member]]:
            j = last[member]
            raise ValueError(f"{where[i]}: time {_number(times[i])} of member {member!r} "
                             f"follows {_number(times[j])} ({where[j]}); the times must be in "
                             "increasing order within each member")
        last[member] = i


def _number(value):
    value = float(value)
    return repr(int(value)) if value.is_integer() and abs(value) < 1e15 else repr(value)
