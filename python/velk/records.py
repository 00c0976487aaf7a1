"""The kinds of record a chain is made of, named as in the chain files.

A record in the path list is ``[kind code, length, parameters...]``:

==============================  ====  ======  ==========================================
record                          code  length  parameters (elements 2...)
==============================  ====  ======  ==========================================
``FirstOrderSource``              0      7    rate, decay, inventory, start, amplitude
``SolubilityLimitedSource``      -2     10    the same and three capacity factors
``Dispersive`` (a leg)            1      7    velocity, dispersivity, retardation, decay,
                                              length
``Divisor``                      -1      3    divisor
``MatrixDiffusion`` (a leg)     101     12    a leg's five and half_aperture,
                                              matrix_porosity, matrix_diffusivity,
                                              matrix_retardation, matrix_depth
``MobileImmobile`` (a leg)      102      9    a leg's five and exchange_rate,
                                              immobile_capacity
==============================  ====  ======  ==========================================

The last two are read by the accurate engine only.

Every parameter is keyword-only and checked as the command-line tool checks
a chain file: a finite number, positive or not negative as the table
``Record.parameters`` says.  Records are immutable; ``replace`` makes a
changed copy.
"""
from __future__ import annotations

import difflib
import math
import numbers
from dataclasses import dataclass
from typing import ClassVar

POSITIVE = "positive"
NON_NEGATIVE = "non-negative"


@dataclass(frozen=True)
class Parameter:
    """One parameter of a kind: its name in chain files, the elements it
    takes in the record (a capacity takes 3), what it must be, and what it
    means."""

    name: str
    width: int
    rule: str
    meaning: str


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
    if rule == NON_NEGATIVE and not number >= 0.0:
        raise ValueError(f"{where} must not be negative, got {number!r}")
    return number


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
    # Parameters a chain file may leave out (their defaults apply).
    optional_in_files: ClassVar[tuple[str, ...]] = ()

    __slots__ = ()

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
        return tuple(_checked(f, parameter.rule, f"{where} factor {i + 1}")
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
        values, position = {}, 0
        for parameter in cls.parameters:
            chunk = elements[position:position + parameter.width]
            values[parameter.name] = tuple(chunk) if parameter.width > 1 else chunk[0]
            position += parameter.width
        return cls(**values)

    def __eq__(self, other):
        return type(other) is type(self) and other.values() == self.values()

    def __hash__(self):
        return hash((type(self), tuple(self.values().values())))

    def __repr__(self):
        inner = ", ".join(f"{k}={_format(v)}" for k, v in self.values().items())
        return f"{type(self).__name__}({inner})"


_SOURCE_PARAMETERS = (
    Parameter("rate", 1, NON_NEGATIVE, "release rate constant k, per unit time"),
    Parameter("decay", 1, NON_NEGATIVE, "decay constant, per unit time"),
    Parameter("inventory", 1, NON_NEGATIVE, "inventory M at time 0"),
    Parameter("start", 1, NON_NEGATIVE, "start time t0 of the release"),
    Parameter("amplitude", 1, NON_NEGATIVE, "amplitude factor a"),
)


class FirstOrderSource(Record):
    """Releases ``amplitude * inventory * exp(-decay*start) * exp(-rate*(t - start))``
    per unit time from ``start`` on."""

    kind, title, code, record_length = "first-order-source", "first-order source", 0.0, 7
    parameters = _SOURCE_PARAMETERS
    __slots__ = tuple(p.name for p in parameters)

    def __init__(self, *, rate=REQUIRED, inventory=REQUIRED, decay=0.0, start=0.0,
                 amplitude=1.0, **unknown):
        self._set(dict(rate=rate, decay=decay, inventory=inventory, start=start,
                       amplitude=amplitude), unknown)


class SolubilityLimitedSource(Record):
    """Releases ``amplitude * capacity`` per unit time from ``start`` while an
    excess inventory lasts, first-order after that; ``capacity`` is one
    number or three factors whose product is the dissolved capacity.  It
    must be the first record of its chain."""

    kind, title = "solubility-limited-source", "solubility-limited source"
    code, record_length = -2.0, 10
    parameters = (
        Parameter("rate", 1, POSITIVE, "release rate constant k, per unit time"),
        Parameter("decay", 1, NON_NEGATIVE, "decay constant, per unit time"),
        Parameter("inventory", 1, POSITIVE, "inventory M at time 0"),
        Parameter("start", 1, NON_NEGATIVE, "start time t0 of the release"),
        Parameter("amplitude", 1, NON_NEGATIVE, "amplitude factor a"),
        Parameter("capacity", 3, POSITIVE,
                  "dissolved capacity: three factors whose product is the capacity, "
                  "or one number x for (x, 1, 1)"),
    )
    __slots__ = tuple(p.name for p in parameters)

    def __init__(self, *, rate=REQUIRED, inventory=REQUIRED, capacity=REQUIRED, decay=0.0,
                 start=0.0, amplitude=1.0, **unknown):
        self._set(dict(rate=rate, decay=decay, inventory=inventory, start=start,
                       amplitude=amplitude, capacity=capacity), unknown)


class Dispersive(Record):
    """A one-dimensional advection-dispersion leg; its dispersion coefficient
    is ``dispersivity * velocity``.  A dispersivity of 0 is accepted for the
    drop-in library's closed form only."""

    kind, title, code, record_length = "dispersive", "dispersive leg", 1.0, 7
    parameters = (
        Parameter("velocity", 1, POSITIVE, "velocity v"),
        Parameter("dispersivity", 1, NON_NEGATIVE,
                  "dispersivity alpha (dispersion coefficient alpha*v)"),
        Parameter("retardation", 1, POSITIVE, "retardation factor R"),
        Parameter("decay", 1, NON_NEGATIVE, "decay constant of the leg, per unit time"),
        Parameter("length", 1, POSITIVE, "length L of the leg"),
    )
    __slots__ = tuple(p.name for p in parameters)

    def __init__(self, *, velocity=REQUIRED, dispersivity=REQUIRED, length=REQUIRED,
                 retardation=1.0, decay=0.0, **unknown):
        self._set(dict(velocity=velocity, dispersivity=dispersivity, retardation=retardation,
                       decay=decay, length=length), unknown)


class MatrixDiffusion(Record):
    """An advection-dispersion leg in a fracture of half-aperture
    ``half_aperture`` whose solute also diffuses into the rock matrix beside
    it (porosity ``matrix_porosity``, pore diffusivity ``matrix_diffusivity``,
    retardation ``matrix_retardation``), unlimited or ``matrix_depth`` deep.
    Only the accurate engine reads it (kind code 101)."""

    kind, title, code, record_length = "matrix-diffusion", "matrix-diffusion leg", 101.0, 12
    optional_in_files = ("matrix_depth",)
    parameters = Dispersive.parameters + (
        Parameter("half_aperture", 1, POSITIVE, "half-aperture b of the fracture"),
        Parameter("matrix_porosity", 1, NON_NEGATIVE, "matrix porosity theta_m"),
        Parameter("matrix_diffusivity", 1, POSITIVE, "matrix pore diffusivity D_m"),
        Parameter("matrix_retardation", 1, POSITIVE, "matrix retardation factor R_m"),
        Parameter("matrix_depth", 1, NON_NEGATIVE, "depth d of the matrix; 0 for an unlimited one"),
    )
    __slots__ = tuple(p.name for p in parameters)

    def __init__(self, *, velocity=REQUIRED, dispersivity=REQUIRED, length=REQUIRED,
                 half_aperture=REQUIRED, matrix_porosity=REQUIRED, matrix_diffusivity=REQUIRED,
                 retardation=1.0, decay=0.0, matrix_retardation=1.0, matrix_depth=0.0,
                 **unknown):
        self._set(dict(velocity=velocity, dispersivity=dispersivity, retardation=retardation,
                       decay=decay, length=length, half_aperture=half_aperture,
                       matrix_porosity=matrix_porosity, matrix_diffusivity=matrix_diffusivity,
                       matrix_retardation=matrix_retardation, matrix_depth=matrix_depth),
                  unknown)
        if self.matrix_porosity > 1.0:
            raise ValueError(f"MatrixDiffusion 'matrix_porosity' must be at most 1, "
                             f"got {self.matrix_porosity!r}")


class MobileImmobile(Record):
    """An advection-dispersion leg whose mobile water exchanges solute at the
    first-order rate ``exchange_rate`` with an immobile zone of capacity
    ``immobile_capacity``, the decay acting alike in both.  Only the
    accurate engine reads it (kind code 102)."""

    kind, title, code, record_length = "mobile-immobile", "mobile-immobile leg", 102.0, 9
    parameters = Dispersive.parameters + (
        Parameter("exchange_rate", 1, NON_NEGATIVE, "exchange rate omega, per unit time"),
        Parameter("immobile_capacity", 1, NON_NEGATIVE, "immobile capacity beta"),
    )
    __slots__ = tuple(p.name for p in parameters)

    def __init__(self, *, velocity=REQUIRED, dispersivity=REQUIRED, length=REQUIRED,
                 exchange_rate=REQUIRED, immobile_capacity=REQUIRED, retardation=1.0,
                 decay=0.0, **unknown):
        self._set(dict(velocity=velocity, dispersivity=dispersivity, retardation=retardation,
                       decay=decay, length=length, exchange_rate=exchange_rate,
                       immobile_capacity=immobile_capacity), unknown)


class Divisor(Record):
    """Divides the chain's output by ``divisor``."""

    kind, title, code, record_length = "divisor", "divisor", -1.0, 3
    parameters = (Parameter("divisor", 1, POSITIVE, "the output is divided by it"),)
    __slots__ = ("divisor",)

    def __init__(self, *, divisor=REQUIRED, **unknown):
        self._set(dict(divisor=divisor), unknown)


RECORD_KINDS = (FirstOrderSource, SolubilityLimitedSource, Divisor, Dispersive, MatrixDiffusion,
                MobileImmobile)
# Legs only the accurate engine reads; the drop-in library would take them for
# plain legs.
ACCURATE_ONLY = (MatrixDiffusion, MobileImmobile)
KIND_NAMES = {kind.kind: kind for kind in RECORD_KINDS}
SOURCES = (FirstOrderSource, SolubilityLimitedSource)


def kind_of_code(code):
    """The record kind the engines read from a kind code: exact tests for 0
    and -2, then the sign; a code that is not a number reads as 0."""
    if not (code < 0.0 or code > 0.0):
        return FirstOrderSource
    if not (code < -2.0 or code > -2.0):
        return SolubilityLimitedSource
    if code < 0.0:
        return Divisor
    for kind in ACCURATE_ONLY:
        if code == kind.code:
            return kind
    return Dispersive
