"""Tables of parameter sets: the CSV files of ``velk batch --template`` and
the DataFrames ``velk.evaluate_batch`` takes, one chain per row, a column
``R.parameter`` per parameter (``name`` labels the rows).

A table's labels count records and capacity factors from 0; tables written
for earlier versions counted from 1.  Which one a table uses is stated, never
guessed, by the rule the tool reads batch files with: a file's marker line
(``# labels count from 0`` or ``# labels count from 1``) above the header, a
DataFrame's ``labels_from`` (the argument, or ``frame.attrs["labels_from"]``
as ``read_parameter_table`` sets it), or else a column of record 0.  Any
other table with parameter columns is refused.
"""
from __future__ import annotations

import csv
import io
import os

from . import _engine

LABELS_FROM = "labels_from"    # the key of DataFrame.attrs that states a table's numbering
BASES = (_engine.LABEL_BASE, _engine.EARLIER_LABEL_BASE)


def read_parameter_table(path):
    """A parameter file as a DataFrame, read as ``velk batch --template``
    reads it: blank lines and lines starting with ``#`` skipped, the
    numbering from the marker line above the header or a column of record 0
    (refused otherwise), numbers as the tool reads them and ``name`` as
    text.  The columns stay as the file writes them; ``frame.attrs
    ["labels_from"]`` holds the numbering, which ``velk.evaluate_batch``
    reads them with."""
    import pandas as pd
    with open(path, encoding="utf-8", newline="") as file:
        lines = file.read().splitlines()
    marked, header_number = None, None
    data = []
    for number, line in enumerate(lines, start=1):
        if line.strip(" \t") == "" or line.lstrip(" \t").startswith("#"):
            if header_number is None and marked is None:
                marked = _engine.marked_base(line)
            continue
        if header_number is None:
            header_number = number
        data.append(line)
    where = f"{os.fspath(path)}:{header_number}"
    if header_number is None:
        raise ValueError(f"{os.fspath(path)}: the file has no header row")
    header = [field.strip(" \t") for field in next(csv.reader([data[0]]))]
    for index, column in enumerate(header):
        if column in header[:index]:
            raise ValueError(f"{where}: column {column!r} appears twice")
    base = _engine.header_base(marked, header)
    if base is None:
        raise ValueError(f"{where}: {_engine.unstated_numbering()}. {_engine.numbering_rule()}. "
                         f"{_engine.marking_advice()}")
    text_columns = {"name": str} if "name" in header else None
    frame = pd.read_csv(io.StringIO("\n".join(data)), names=header, header=0,
                        skipinitialspace=True, keep_default_na=False,
                        float_precision="round_trip", dtype=text_columns)
    frame.attrs[LABELS_FROM] = base
    return frame


def table_base(frame, labels_from=None):
    """The number a DataFrame's labels count from: ``labels_from``, else
    ``frame.attrs["labels_from"]``, else 0 when a column names record 0 or
    none names a record; refuses a table that does not say, and one whose
    attrs and argument disagree."""
    stated = frame.attrs.get(LABELS_FROM)
    for value, what in ((labels_from, "labels_from"), (stated, 'frame.attrs["labels_from"]')):
        if value is not None and (isinstance(value, bool) or value not in BASES):
            raise ValueError(f"{what} is 0 (today's labels) or 1 (a table written for earlier "
                             f"versions), got {value!r}")
    if labels_from is not None and stated is not None and labels_from != stated:
        raise ValueError(f"labels_from={labels_from!r}, but the table states that its labels "
                         f'count from {stated!r} (frame.attrs["labels_from"])')
    marked = labels_from if labels_from is not None else stated
    base = _engine.header_base(marked, [str(column) for column in frame.columns])
    if base is None:
        raise ValueError(f"the DataFrame's columns do not say how their labels count records. "
                         f"{_engine.numbering_rule()}. Pass labels_from=0 for today's "
                         "labels or labels_from=1 for a table written for earlier versions, or "
                         "give a column of record 0; velk.read_parameter_table reads a "
                         "file's marker line")
    return base
