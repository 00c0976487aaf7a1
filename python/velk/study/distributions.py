"""The distributions a study's parameters may follow.

Each maps unit points ``u`` to values through its quantile function
(``ppf``), elementwise, so that a realisation's value depends on its own
unit point only.  Unit points are clamped to ``[U_MIN, 1 - U_MIN]`` first,
so the values a distribution can give are exactly those between
``ppf(U_MIN)`` and ``ppf(1 - U_MIN)``: that range is what a study checks
against a parameter's rule (positive, or not negative) before it runs.

In a study file a parameter following a distribution is written::

    {"distribution": "uniform", "low": 0.1, "high": 2}

=======================  ===============================================
``constant``             ``value``
``uniform``              ``low``, ``high``
``log-uniform``          ``low``, ``high`` (``0 < low < high``)
``normal``               ``mean``, ``sd``
``log-normal``           ``mu``, ``sigma``: mean and standard deviation of
                         ln x (the median is exp(mu))
``truncated-normal``     ``mean``, ``sd`` and ``low`` and/or ``high``
``triangular``           ``low``, ``mode``, ``high``
=======================  ===============================================
"""
from __future__ import annotations

import math
import numbers
from dataclasses import dataclass, fields
from typing import ClassVar

import numpy as np

U_MIN = 2.0 ** -53   # smallest unit point used; 1 - U_MIN is the largest


def clamp_unit(u):
    """Unit points moved into [U_MIN, 1 - U_MIN]."""
    return np.clip(np.asarray(u, dtype=float), U_MIN, 1.0 - U_MIN)


def _finite(value, where):
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{where} must be a number, got {value!r}")
    number = float(value)
    if not math.isfinite(number):
        raise ValueError(f"{where} must be a finite number, got {number!r}")
    return number


class Distribution:
    """Base of the distributions: ``ppf(u)`` and the checks of its numbers."""

    name: ClassVar[str]          # as written in study files
    sampled: ClassVar[bool] = True   # False: takes no unit-point dimension

    def __post_init__(self):
        for field in fields(self):
            value = getattr(self, field.name)
            if value is None:
                continue
            object.__setattr__(self, field.name,
                               _finite(value, f"{self.name} {field.name!r}"))
        self._check()

    def _check(self):
        pass

    def ppf(self, u):
        raise NotImplementedError

    def median(self):
        return float(self.ppf(np.array([0.5]))[0])

    def reach(self):
        """(lowest, highest) value this distribution can give."""
        ends = self.ppf(np.array([U_MIN, 1.0 - U_MIN]))
        return float(ends[0]), float(ends[1])

    def lowest(self):
        """The lower end of the values: the distribution's own bound where it
        has one, else the lowest value it can give."""
        bound = getattr(self, "low", None)
        return self.reach()[0] if bound is None else float(bound)

    def to_json(self):
        document = {"distribution": self.name}
        for field in fields(self):
            value = getattr(self, field.name)
            if value is not None:
                document[field.name] = value
        return document

    def __str__(self):
        inner = ", ".join(f"{f.name}={getattr(self, f.name):g}" for f in fields(self)
                          if getattr(self, f.name) is not None)
        return f"{self.name}({inner})"


def _order(low, high, what):
    if not low < high:
        raise ValueError(f"{what}: low must be less than high, got low={low:g}, high={high:g}")


@dataclass(frozen=True)
class Constant(Distribution):
    value: float
    name: ClassVar[str] = "constant"
    sampled: ClassVar[bool] = False

    def ppf(self, u):
        return np.full(np.shape(u), self.value)


@dataclass(frozen=True)
class Uniform(Distribution):
    low: float
    high: float
    name: ClassVar[str] = "uniform"

    def _check(self):
        _order(self.low, self.high, "uniform")

    def ppf(self, u):
        return self.low + clamp_unit(u) * (self.high - self.low)


@dataclass(frozen=True)
class LogUniform(Distribution):
    low: float
    high: float
    name: ClassVar[str] = "log-uniform"

    def _check(self):
        if not self.low > 0.0:
            raise ValueError(f"log-uniform: low must be positive, got {self.low:g}")
        _order(self.low, self.high, "log-uniform")

    def ppf(self, u):
        a, b = math.log(self.low), math.log(self.high)
        return np.exp(a + clamp_unit(u) * (b - a))


def _ndtri(u):
    from scipy.special import ndtri
    return ndtri(clamp_unit(u))


@dataclass(frozen=True)
class Normal(Distribution):
    mean: float
    sd: float
    name: ClassVar[str] = "normal"

    def _check(self):
        if not self.sd > 0.0:
            raise ValueError(f"normal: sd must be positive, got {self.sd:g}")

    def ppf(self, u):
        return self.mean + self.sd * _ndtri(u)


@dataclass(frozen=True)
class LogNormal(Distribution):
    mu: float
    sigma: float
    name: ClassVar[str] = "log-normal"

    def _check(self):
        if not self.sigma > 0.0:
            raise ValueError(f"log-normal: sigma must be positive, got {self.sigma:g}")

    def ppf(self, u):
        return np.exp(self.mu + self.sigma * _ndtri(u))


@dataclass(frozen=True)
class TruncatedNormal(Distribution):
    mean: float
    sd: float
    low: float = None
    high: float = None
    name: ClassVar[str] = "truncated-normal"

    def _check(self):
        if not self.sd > 0.0:
            raise ValueError(f"truncated-normal: sd must be positive, got {self.sd:g}")
        if self.low is None and self.high is None:
            raise ValueError("truncated-normal needs low, high or both (without them it is "
                             "a normal)")
        if self.low is not None and self.high is not None:
            _order(self.low, self.high, "truncated-normal")
        ends = self.ppf(np.array([U_MIN, 0.5, 1.0 - U_MIN]))
        if not np.all(np.isfinite(ends)):
            raise ValueError(f"truncated-normal: the interval [{self._bounds()}] lies too far "
                             f"in the tail of normal(mean={self.mean:g}, sd={self.sd:g}) to "
                             "sample it")

    def _bounds(self):
        low = "-inf" if self.low is None else f"{self.low:g}"
        high = "inf" if self.high is None else f"{self.high:g}"
        return f"{low}, {high}"

    def ppf(self, u):
        a = -np.inf if self.low is None else (self.low - self.mean) / self.sd
        b = np.inf if self.high is None else (self.high - self.mean) / self.sd
        values = self.mean + self.sd * _standard_truncated_ppf(clamp_unit(u), a, b)
        low = -np.inf if self.low is None else self.low
        high = np.inf if self.high is None else self.high
        return np.clip(values, low, high)


def _standard_truncated_ppf(u, a, b):
    """Quantiles of the standard normal truncated to [a, b], each tail
    worked from its own side so that neither loses its digits."""
    from scipy.special import ndtr, ndtri
    if a > 0.0:                       # all in the upper tail: mirror it
        return -_standard_truncated_ppf(1.0 - u, -b, -a)
    lower_a, lower_b = ndtr(a), ndtr(b)
    from_below = ndtri(lower_a + u * (lower_b - lower_a))
    if b <= 0.0:                      # all in the lower tail
        return from_below
    upper_a, upper_b = ndtr(-a), ndtr(-b)
    from_above = -ndtri(upper_b + (1.0 - u) * (upper_a - upper_b))
    return np.where(u <= 0.5, from_below, from_above)


@dataclass(frozen=True)
class Triangular(Distribution):
    low: float
    mode: float
    high: float
    name: ClassVar[str] = "triangular"

    def _check(self):
        _order(self.low, self.high, "triangular")
        if not self.low <= self.mode <= self.high:
            raise ValueError(f"triangular: mode must lie between low and high, got "
                             f"low={self.low:g}, mode={self.mode:g}, high={self.high:g}")

    def ppf(self, u):
        u = clamp_unit(u)
        width = self.high - self.low
        split = (self.mode - self.low) / width
        rising = self.low + np.sqrt(u * width * (self.mode - self.low))
        falling = self.high - np.sqrt((1.0 - u) * width * (self.high - self.mode))
        return np.where(u < split, rising, falling)


DISTRIBUTIONS = {kind.name: kind for kind in
                 (Constant, Uniform, LogUniform, Normal, LogNormal, TruncatedNormal, Triangular)}


def distribution_from_json(document, where):
    """A Distribution from its study-file object ``{"distribution": ...}``."""
    from ..records import _suggestion
    name = document.get("distribution")
    names = list(DISTRIBUTIONS)
    if not isinstance(name, str):
        raise ValueError(f'{where}: "distribution" must be a string naming one of '
                         f'{", ".join(names)}')
    if name not in DISTRIBUTIONS:
        raise ValueError(f'{where}: unknown distribution "{name}"{_suggestion(name, names)} '
                         f'(the distributions are {", ".join(names)})')
    kind = DISTRIBUTIONS[name]
    keys = [f.name for f in fields(kind)]
    required = [f.name for f in fields(kind) if f.default is not None]
    for key in document:
        if key != "distribution" and key not in keys:
            raise ValueError(f'{where}: unknown key "{key}"{_suggestion(key, keys)} '
                             f'(a {name} distribution takes {", ".join(keys)})')
    for key in required:
        if key not in document:
            raise ValueError(f'{where}: a {name} distribution needs "{key}"')
    try:
        return kind(**{key: value for key, value in document.items() if key != "distribution"})
    except (TypeError, ValueError) as error:
        raise ValueError(f"{where}: {error}") from None
