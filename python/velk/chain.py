"""A chain: records in series, and the flat path list the engines read.

``Chain([FirstOrderSource(...), Dispersive(...), Divisor(...)])`` builds the
path list from the records; ``Chain.from_path_list(array)`` finds the records
in a raw list by the engines' walk.  Either way the chain passes the checks
of the command-line tool's chain files before an engine sees it: at most one
source, a solubility-limited source only first, element 6 of the list
positive unless it is the leading source's amplitude, and for a raw list
record lengths that walk it forward to its end with every record as long as
its kind needs.
"""
from __future__ import annotations

import math

import numpy as np

from . import _engine
from .arguments import number_array, real
from .records import SOURCES, Record, _format, kind_of_code

LEADING_AMPLITUDE_ELEMENT = 6   # every call reads it; not positive gives 0 at every time
MAX_PATH_LIST_LENGTH = 65535    # the element count is 16 bits in the drop-in library
LABEL_BASE = _engine.LABEL_BASE  # the first record's number in a parameter label


class Chain:
    """Records in chain order, with ``name`` and ``note`` labels.

    ``path_list`` is the read-only numpy array handed to the engines;
    ``records`` the tuple of records; ``len(chain)`` their number."""

    __slots__ = ("records", "name", "note", "raw", "_path_list", "_starts")

    def __init__(self, records, *, name=None, note=None):
        if isinstance(records, Record):
            records = [records]
        records = tuple(records)
        if not records:
            raise ValueError("a chain needs at least one record")
        for index, record in enumerate(records):
            if not isinstance(record, Record):
                raise TypeError(f"record {index} of the chain must be a record "
                                f"(FirstOrderSource, Dispersive, ...), got {record!r}")
        starts, elements = [], []
        for record in records:
            starts.append(len(elements))
            elements.extend(record.elements())
        if len(elements) > MAX_PATH_LIST_LENGTH:
            raise ValueError(f"the chain's path list has {len(elements)} elements; "
                             f"at most {MAX_PATH_LIST_LENGTH} are allowed")
        self._init(records, starts, np.array(elements, dtype=float), name, note, raw=False)

    def _init(self, records, starts, path_list, name, note, raw):
        set_ = object.__setattr__
        path_list.flags.writeable = False
        set_(self, "records", records)
        set_(self, "_starts", tuple(starts))
        set_(self, "_path_list", path_list)
        set_(self, "name", None if name is None else str(name))
        set_(self, "note", None if note is None else str(note))
        set_(self, "raw", raw)
        _check_sources(self)
        _check_leading_element(self)

    @classmethod
    def from_path_list(cls, path_list, *, name=None, note=None):
        """The chain of a raw path list, ``[0, 7, k, lambda, M, t0, a, 1, 7, ...]``;
        the list is kept as given (any kind code the engines read as the same
        kind, any record length at least as long as the kind needs)."""
        array = np.array(number_array(path_list, "path_list", "a 1-D array of numbers"))
        if array.ndim != 1:
            raise ValueError(f"a path list is 1-D, got shape {array.shape}")
        records, starts = _find_records(array)
        chain = cls.__new__(cls)
        chain._init(tuple(records), starts, array, name, note, raw=True)
        return chain

    @property
    def path_list(self):
        """The path list (read-only float64 array)."""
        return self._path_list

    def record_start(self, index):
        """Element of the path list where record ``index`` (from 0) begins."""
        return self._starts[self._index(index)]

    def _index(self, index):
        if isinstance(index, bool) or not isinstance(index, int) or \
                not 0 <= index < len(self.records):
            raise ValueError(f"records count from 0 to {len(self.records) - 1}, got {index!r}")
        return index

    def parameter_element(self, key):
        """Element of the path list that ``key`` sets: ``"1.dispersivity"``
        (record 1, counting from 0), ``"0.capacity.1"`` (capacity factor 1,
        counting from 0)."""
        return self.element_of(*parse_parameter_key(key, self.records))

    def element_of(self, index, name, factor=None):
        """Element of the path list that parameter ``name`` of record
        ``index`` (factor ``factor`` of a capacity) sets."""
        element = self._starts[self._index(index)] + 2
        for parameter in self.records[index].parameters:
            if parameter.name == name:
                return element + (factor or 0)
            element += parameter.width
        raise ValueError(f"record {index} ({self.records[index].kind}) has no parameter {name!r}")

    def with_parameters(self, changes=None, **keyword_changes):
        """A copy with parameters changed, given as ``{"1.dispersivity": 0.3}``
        (labels as in gradients, fits and studies: records and capacity factors
        count from 0)."""
        changes = dict(changes or {}, **keyword_changes)
        if self.raw:
            array = self._path_list.copy()
            for key, value in changes.items():
                array[self.parameter_element(key)] = real(value, f"parameter {key!r}",
                                                          "a number")
            return Chain.from_path_list(array, name=self.name, note=self.note)
        records = list(self.records)
        for key, value in changes.items():
            index, name, factor = parse_parameter_key(key, records)
            record = records[index]
            if factor is not None:
                factors = list(getattr(record, name))
                factors[factor] = value
                value = factors
            records[index] = record.replace(**{name: value})
        return Chain(records, name=self.name, note=self.note)

    def to_json(self):
        """The chain as a chain file holds it."""
        document = {}
        if self.name is not None:
            document["name"] = self.name
        if self.note is not None:
            document["note"] = self.note
        document["chain"] = ([float(x) for x in self._path_list] if self.raw
                             else [record.to_json() for record in self.records])
        return document

    def __len__(self):
        return len(self.records)

    def __iter__(self):
        return iter(self.records)

    def __getitem__(self, index):
        return self.records[index]

    def __eq__(self, other):
        return (isinstance(other, Chain) and other.name == self.name
                and np.array_equal(other._path_list, self._path_list))

    def __hash__(self):
        return hash((self.name, self._path_list.tobytes()))

    def __setattr__(self, name, value):
        raise AttributeError("a Chain is immutable; use with_parameters(...)")

    def __repr__(self):
        label = f", name={self.name!r}" if self.name is not None else ""
        if self.raw:
            values = ", ".join(_format(float(x)) for x in self._path_list)
            return f"Chain.from_path_list([{values}]{label})"
        lines = "".join(f"\n    {record!r}," for record in self.records)
        return f"Chain([{lines}\n]{label})"


def parse_parameter_key(key, records, base=LABEL_BASE):
    """(record index, parameter name, capacity factor or None) of a key such
    as ``"1.dispersivity"`` or ``"0.capacity.2"``: records and factors count
    from 0, as in gradients, fits and studies (``base=1`` reads a table
    written for earlier versions).  The label is read by the description
    the command-line tool reads batch columns with, and refused with its
    reasons."""
    if not isinstance(key, str):
        raise TypeError(f"parameter label {key!r} is not a string (a parameter label is "
                        '"RECORD.parameter", e.g. "1.dispersivity", or "RECORD.capacity.K"; '
                        "records count from 0)")
    try:
        return _engine.read_label(key, [record.kind for record in records], base)
    except ValueError as error:
        raise ValueError(f"parameter label {key!r}: {error}") from None


def _describe(index, kind, start, raw):
    if raw:
        return f"record {index} ({kind.title} at element {start})"
    return f"record {index} ({kind.kind})"


def _find_records(array):
    """The records of a raw list, by the engines' walk: each record starts at
    the running sum of the earlier lengths, truncated.  Refuses lengths that
    do not move forward, records that do not fit or are shorter than their
    kind needs, and lengths that do not end at the end of the list."""
    size = array.size
    if size < LEADING_AMPLITUDE_ELEMENT + 1:
        raise ValueError(f"the path list has {size} elements; it needs at least 7 "
                         "(every call reads element 6)")
    if size > MAX_PATH_LIST_LENGTH:
        raise ValueError(f"the path list has {size} elements; at most "
                         f"{MAX_PATH_LIST_LENGTH} are allowed")
    for element, value in enumerate(array):
        if not math.isfinite(value):
            raise ValueError(f"element {element} of the path list is {value!r}; "
                             "every element must be a finite number")
    records, starts = [], []
    start, length_sum = 0, float(array[1])
    while True:
        kind = kind_of_code(array[start])
        label = _describe(len(records), kind, start, raw=True)
        if not start < length_sum < MAX_PATH_LIST_LENGTH + 1:
            raise ValueError(f"{label}: its length {_format(float(array[start + 1]))} does "
                             "not move the walk forward to a next record or to the end "
                             "of the list")
        following = int(length_sum)     # truncation, as the walk does
        if following <= start:
            raise ValueError(f"{label}: its length {_format(float(array[start + 1]))} does "
                             f"not move the walk forward (the running sum of lengths is "
                             f"{length_sum!r})")
        if following > size:
            raise ValueError(f"{label}: the record lengths reach element {following}, but "
                             f"the list has only {size} elements")
        if following - start < kind.record_length:
            raise ValueError(f"{label} has {following - start} elements; a {kind.title} "
                             f"needs {kind.record_length}")
        body = [float(x) for x in array[start + 2:start + kind.record_length]]
        try:
            records.append(kind.from_elements(body))
        except (TypeError, ValueError) as error:
            raise ValueError(f"{label}: {error}") from None
        starts.append(start)
        if following == size:
            return records, starts
        if following + 1 >= size:
            raise ValueError(f"the record starting at element {following} has no length "
                             f"element (the list ends at element {size - 1})")
        start = following
        length_sum = length_sum + float(array[start + 1])


def _check_sources(chain):
    """At most one source; a kind that must stand first (a solubility-limited
    source: the drop-in library ends the process on one anywhere else) only
    first."""
    source = None
    for index, (record, start) in enumerate(zip(chain.records, chain._starts)):
        label = _describe(index, type(record), start, chain.raw)
        if record.first_only and start != 0:
            raise ValueError(f"{label}: a {record.title} must be the first record of its chain")
        if not isinstance(record, SOURCES):
            continue
        if source is not None:
            raise ValueError(f"{label}: a chain holds one source, and record {source} "
                             "is already one")
        source = index


def _check_leading_element(chain):
    """Element 6 not positive gives 0 at every time: the answer only when it
    is the amplitude of a source standing first."""
    value = float(chain._path_list[LEADING_AMPLITUDE_ELEMENT])
    if value > 0.0:
        return
    holder = max(i for i, start in enumerate(chain._starts) if start <= LEADING_AMPLITUDE_ELEMENT)
    if holder == 0 and isinstance(chain.records[0], SOURCES):
        return
    label = _describe(holder, type(chain.records[holder]), chain._starts[holder], chain.raw)
    raise ValueError(f"element 6 of the path list (in {label}) is {_format(value)}; the "
                     "engines return 0 at every time unless it is positive: put the source "
                     "first, so that element 6 is its amplitude")


def chain_of(value, what="chain"):
    """A Chain from a Chain or a raw path list."""
    if isinstance(value, Chain):
        return value
    if value is None or isinstance(value, (str, bytes, bool, Record)):
        raise TypeError(f"{what} must be a Chain or a path list, got {value!r}")
    return Chain.from_path_list(value)


