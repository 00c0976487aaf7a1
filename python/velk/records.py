"""The kinds of record a chain is made of, named as in the chain files.

A record in the path list is ``[kind code, length, parameters...]``.  The
kinds -- their names, codes, lengths, parameters, rules and meanings -- are
the ones the command-line tool reads chain files by: this module builds one
record class per entry of that table (``_engine.record_kinds()``), and adds
only what is Python's own: keyword arguments with their defaults, checks
that raise Python's exceptions, reprs and suggestions.  The table of kinds
stands at the end of this text.

Every parameter is keyword-only and checked as the command-line tool checks
a chain file: a finite number, positive, not negative or between 0 and 1 as
the table ``Record.parameters`` says.  Records are immutable; ``replace``
makes a changed copy.
"""
from __future__ import annotations

import difflib
import inspect
import math
import numbers
from dataclasses import dataclass
from typing import ClassVar

from . import _engine

POSITIVE = "positive"
NON_NEGATIVE = "non-negative"
FRACTION = "fraction"

# Keyword defaults of the record classes, by parameter name; every other
# parameter is required (or, when a chain file may leave it out, takes its
# value for being absent).
KEYWORD_DEFAULTS = {"decay": 0.0, "start": 0.0, "amplitude": 1.0, "retardation": 1.0,
                    "matrix_retardation": 1.0}


@dataclass(frozen=True)
class Parameter:
    """One parameter of a kind: its name in chain files, the elements it
    takes in the record (a capacity takes 3), what it must be, what it
    means, and its first element in the record."""

    name: str
    width: int
    rule: str
    meaning: str
    element: int


def _suggestion(name, candidates):
    close = difflib.get_close_matches(name, candidates, n=1)
    return f"; did you mean {close[0]!r}?" if close else ""


def _number(value, where):
    """The value as a float, refusing what is not a finite real number."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{where} must be a number, got {value!r}")
    number = float(value)
    if not math.isfinite(number):
        raise ValueError(f"{where} must be a finite number, got {number!r}")
    return number


def _checked(value, rule, where):
    number = _number(value, where)
    if rule == POSITIVE and not number > 0.0:
        raise ValueError(f"{where} must be positive, got {number!r}")
    if rule in (NON_NEGATIVE, FRACTION) and not number >= 0.0:
        raise ValueError(f"{where} must not be negative, got {number!r}")
    if rule == FRACTION and not number <= 1.0:
        raise ValueError(f"{where} must be at most 1, got {number!r}")
    return number


def satisfies(rule, values):
    """Whether values (a number or a numpy array) obey a rule, elementwise."""
    if rule == POSITIVE:
        return values > 0.0
    if rule == FRACTION:
        return (values >= 0.0) & (values <= 1.0)
    return values >= 0.0


# What a rule asks for, in messages.
RULE_WORDS = {POSITIVE: "positive", NON_NEGATIVE: "not negative", FRACTION: "between 0 and 1"}


def _format(value):
    if isinstance(value, tuple):
        return "(" + ", ".join(_format(v) for v in value) + ")"
    return repr(int(value)) if value.is_integer() and abs(value) < 1e15 else repr(value)


class _Required:
    """Default of a parameter without one: unknown keywords are reported (with
    a suggestion) before missing ones."""

    def __repr__(self):
        return "<required>"


REQUIRED = _Required()


class Record:
    """Base of the record kinds: the table of parameters drives checking,
    the path-list layout, equality and the repr."""

    kind: ClassVar[str]          # the "kind" in chain files
    title: ClassVar[str]         # in messages
    code: ClassVar[float]        # kind code written to the path list
    record_length: ClassVar[int]  # record length written to the path list
    parameters: ClassVar[tuple[Parameter, ...]]
    # Parameters a chain file may leave out, and the values they then take.
    optional_in_files: ClassVar[tuple[str, ...]] = ()
    absent_values: ClassVar[dict] = {}

    __slots__ = ()

    def __init__(self, **values):
        names = [p.name for p in self.parameters]
        unknown = {name: values.pop(name) for name in list(values) if name not in names}
        for name in names:
            values.setdefault(name, self._default(name))
        self._set(values, unknown)

    @classmethod
    def _default(cls, name):
        if name in cls.absent_values:
            return cls.absent_values[name]
        return KEYWORD_DEFAULTS.get(name, REQUIRED)

    def _set(self, values, unknown):
        if unknown:
            names = [p.name for p in self.parameters]
            name = sorted(unknown)[0]
            raise TypeError(
                f"{type(self).__name__} has no parameter {name!r}{_suggestion(name, names)} "
                f"(it takes {', '.join(names)})")
        missing = [p.name for p in self.parameters if values[p.name] is REQUIRED]
        if missing:
            meanings = "; ".join(p.meaning for p in self.parameters if p.name in missing)
            raise TypeError(f"{type(self).__name__} needs {', '.join(map(repr, missing))} "
                            f"({meanings})")
        for parameter in self.parameters:
            where = f"{type(self).__name__} {parameter.name!r}"
            value = values[parameter.name]
            if parameter.width > 1:
                value = self._factors(value, parameter, where)
            else:
                value = _checked(value, parameter.rule, where)
            object.__setattr__(self, parameter.name, value)

    @staticmethod
    def _factors(value, parameter, where):
        if isinstance(value, numbers.Real) and not isinstance(value, bool):
            factors = (value,) + (1.0,) * (parameter.width - 1)
        else:
            try:
                factors = tuple(value)
            except TypeError:
                raise TypeError(f"{where} must be a number or {parameter.width} numbers, "
                                f"got {value!r}") from None
            if len(factors) != parameter.width:
                raise ValueError(f"{where} must be a number or {parameter.width} numbers, "
                                 f"got {len(factors)}")
        return tuple(_checked(f, parameter.rule, f"{where} factor {i}")
                     for i, f in enumerate(factors))

    def __setattr__(self, name, value):
        raise AttributeError(f"{type(self).__name__} is immutable; use replace({name}=...)")

    def values(self):
        """The parameters as a dict, in record order."""
        return {p.name: getattr(self, p.name) for p in self.parameters}

    def replace(self, **changes):
        """A copy with some parameters changed."""
        return type(self)(**{**self.values(), **changes})

    def elements(self):
        """The record as it stands in the path list."""
        out = [self.code, float(self.record_length)]
        for value in self.values().values():
            out.extend(value if isinstance(value, tuple) else (value,))
        return out

    def to_json(self):
        """The record as a chain file holds it."""
        record = {"kind": self.kind}
        for name, value in self.values().items():
            record[name] = list(value) if isinstance(value, tuple) else value
        return record

    @classmethod
    def from_elements(cls, elements):
        """The record from its parameters as they stand in a path list
        (elements 2... of the record)."""
        values = {}
        for parameter in cls.parameters:
            first = parameter.element - FIRST_PARAMETER_ELEMENT
            chunk = elements[first:first + parameter.width]
            values[parameter.name] = tuple(chunk) if parameter.width > 1 else chunk[0]
        return cls(**values)

    def __eq__(self, other):
        return type(other) is type(self) and other.values() == self.values()

    def __hash__(self):
        return hash((type(self), tuple(self.values().values())))

    def __repr__(self):
        inner = ", ".join(f"{k}={_format(v)}" for k, v in self.values().items())
        return f"{type(self).__name__}({inner})"

    def __reduce__(self):
        return (_rebuild, (type(self).__name__, self.values()))


# Element 0 of a record is its kind code, element 1 its length.
FIRST_PARAMETER_ELEMENT = 2


def _rebuild(type_name, values):
    """A record from its class name and values (for pickling)."""
    return KIND_TYPES[type_name](**values)


def _signature(parameters, absent_values):
    """The keyword-only signature of a record class: required parameters
    first, then those with defaults, each group in record order."""
    def default(name):
        return absent_values.get(name, KEYWORD_DEFAULTS.get(name, inspect.Parameter.empty))

    ordered = sorted(parameters, key=lambda p: default(p.name) is not inspect.Parameter.empty)
    return inspect.Signature([
        inspect.Parameter(p.name, inspect.Parameter.KEYWORD_ONLY, default=default(p.name))
        for p in ordered])


def _docstring(entry, parameters):
    lines = [entry["summary"], "", "Parameters (keyword-only):"]
    lines += [f"    {p.name}: {p.meaning}" for p in parameters]
    return "\n".join(lines)


def _record_class(entry):
    """The record class of one entry of the table of kinds."""
    parameters = tuple(Parameter(p["name"], p["width"], p["rule"], p["meaning"], p["element"])
                       for p in entry["parameters"])
    absent_values = {p["name"]: p["absent_value"] for p in entry["parameters"] if p["optional"]}
    namespace = {
        "__doc__": _docstring(entry, parameters),
        "__module__": __name__,
        "__qualname__": entry["type_name"],
        "__slots__": tuple(p.name for p in parameters),
        "kind": entry["name"],
        "title": entry["title"],
        "code": float(entry["code"]),
        "record_length": entry["length"],
        "parameters": parameters,
        "optional_in_files": tuple(absent_values),
        "absent_values": absent_values,
        "role": entry["role"],
        "first_only": entry["first_only"],
        "accurate_only": entry["accurate_only"],
    }
    kind = type(entry["type_name"], (Record,), namespace)
    kind.__signature__ = _signature(parameters, absent_values)
    return kind


def _kinds_table(kinds):
    """The table of kinds as the text at the end of this module's help."""
    rows = [(f"``{k.__name__}``", f"{k.code:g}", str(k.record_length),
             ", ".join(p.name for p in k.parameters)) for k in kinds]
    widths = [max(len(row[i]) for row in rows + [("record", "code", "length", "")])
              for i in range(3)]
    rule = "  ".join("=" * w for w in widths) + "  " + "=" * 20
    head = "  ".join(h.ljust(w) for h, w in zip(("record", "code", "length"), widths))
    body = ["  ".join(c.ljust(w) for c, w in zip(row[:3], widths)) + "  " + row[3]
            for row in rows]
    return "\n".join([rule, head + "  parameters (elements 2...)", rule, *body, rule])


# A decay chain's kinds have records of their own (velk.decay_chain).
RECORD_KINDS = tuple(_record_class(entry) for entry in _engine.record_kinds()
                     if not entry["decay_chain"])
KIND_NAMES = {kind.kind: kind for kind in RECORD_KINDS}
KIND_TYPES = {kind.__name__: kind for kind in RECORD_KINDS}
globals().update(KIND_TYPES)
SOURCES = tuple(kind for kind in RECORD_KINDS if kind.role == "source")
# Legs only the accurate engine reads; the drop-in library would take them for
# plain legs.
ACCURATE_ONLY = tuple(kind for kind in RECORD_KINDS if kind.accurate_only)
__doc__ += "\n" + _kinds_table(RECORD_KINDS) + "\n"


def kind_of_code(code):
    """The record kind the engines read from a kind code: exact tests for 0
    and -2, then the sign; a code that is not a number reads as 0."""
    if float(code) in _DECAY_CHAIN_CODES:
        raise ValueError(f"kind code {float(code):g} is a decay chain's record: a decay chain is "
                         "built with velk.DecayChain")
    return KIND_NAMES[_engine.kind_of_code(float(code))]


_DECAY_CHAIN_CODES = frozenset(float(entry["code"]) for entry in _engine.record_kinds()
                               if entry["decay_chain"])
