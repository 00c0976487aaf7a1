"""velk.Study: a template chain, the distributions of some of its
parameters, and how many realisations to draw, at which times, how.

Parameters are labelled ``R.name`` with R the record's index in the chain
counted from 0, as in the chain file (``1.velocity`` is the velocity of the
second record); ``R.capacity`` is the first capacity factor (the capacity
itself when it is written as one number) and ``R.capacity.F`` factor F,
counted from 0 as in the file's array.

A decay chain (velk.DecayChain) is studied member by member: its members'
parameters are labelled ``R.members.M.name`` (``0.members.2.decay``) and a
leg's retardation of member M ``R.retardation.M``, members counted from 0;
the dataset's curves, percentiles, means, peaks and sensitivities have a
``member`` dimension (before ``time``).

Everything is checked when the study is made, before anything runs or is
written: each distribution's numbers, and that every value it can give
(see ``velk.study.distributions``) obeys its parameter's rule.
"""
from __future__ import annotations

import math
import numbers
import warnings
from dataclasses import dataclass

import numpy as np

from ..chain import Chain, parse_parameter_key
from ..decay_chain import DecayChain
from ..evaluate import engine_tolerance
from ..records import FRACTION, POSITIVE, _suggestion
from .distributions import Distribution
from .samplers import SAMPLERS
from .times import parse_times

DEFAULT_PERCENTILES = (5.0, 50.0, 95.0)
MAX_REALISATIONS = (1 << 36) - 1  # the exact mean's integer sums hold below 2**36 values
MAX_SEED = (1 << 63) - 1        # the seed is stored as a 64-bit integer attribute


@dataclass(frozen=True)
class Correlation:
    """The rank (Spearman) correlation ``rank`` between two sampled parameters."""
    first: str
    second: str
    rank: float


@dataclass(frozen=True)
class Plan:
    """What a block of realisations needs, in plain picklable numbers."""
    template: np.ndarray        # the template chain's path list
    elements: np.ndarray        # path-list element of each parameter
    distributions: tuple        # one per parameter
    dimensions: np.ndarray      # unit-point column of each parameter, -1 for constants
    unit_dimensions: int
    correlated: np.ndarray      # unit-point columns under the copula
    copula_factor: np.ndarray   # Cholesky factor of their normal-score correlations
    sampler: str
    seed: int
    realisations: int
    times: np.ndarray
    tolerance: float            # 0: the engine's default
    members: int = 0            # of a decay chain; 0 for a single substance


def _whole(value, what, low, high=None):
    if isinstance(value, bool) or not isinstance(value, numbers.Integral) or value < low or \
            (high is not None and value > high):
        bound = f"of at least {low}" if high is None else f"from {low} to {high}"
        raise ValueError(f"{what} must be a whole number {bound}, got {_shown(value)}")
    return int(value)


def _shown(value, limit=40):
    """A value for a message, cut to a readable length."""
    text = repr(value)
    return text if len(text) <= limit else f"{text[:limit]}... ({len(text)} characters)"


def parse_label(label, chain):
    """(record index from 0, parameter name, factor from 0 or None) of a
    label, read as every parameter label is (velk.chain.parse_parameter_key)."""
    return parse_parameter_key(label, chain.records)


class Study:
    """A Monte Carlo study of a chain.

    ``chain``: the template, a velk.Chain or a velk.DecayChain;
    ``parameters``: ``{label: Distribution}``, e.g. ``{"1.velocity":
    Uniform(low=0.5, high=2)}`` or ``{"0.members.1.decay": ...}``;
    ``times``: a list or the tool's text (``"log:1:1000:50"``);
    ``sampler``: ``"lhs"``, ``"sobol"`` or ``"random"``; ``percentiles`` in
    0-100; ``keep_curves``: every realisation's values and errors in the
    result (and exact percentiles); ``correlations``: ``{(label, label):
    rank correlation}``, a Gaussian copula; ``tolerance`` the engine's."""

    def __init__(self, chain, parameters, *, realisations, times, sampler="lhs", seed=0,
                 percentiles=DEFAULT_PERCENTILES, keep_curves=False, correlations=None,
                 tolerance=None, name=None):
        if not isinstance(chain, (Chain, DecayChain)):
            raise TypeError(f"chain must be a velk.Chain or a velk.DecayChain, got "
                            f"{type(chain).__name__}")
        if isinstance(chain, Chain) and chain.raw:
            raise ValueError("a study's template must be made of records, not a raw path list")
        self.chain = chain
        self.name = chain.name if name is None else str(name)
        self.realisations = _whole(realisations, "realisations", 1, MAX_REALISATIONS)
        self.times = parse_times(times)
        self.times.flags.writeable = False
        if sampler not in SAMPLERS:
            raise ValueError(f"unknown sampler {sampler!r}{_suggestion(str(sampler), SAMPLERS)}"
                             f" (the samplers are {', '.join(SAMPLERS)})")
        self.sampler = sampler
        self.seed = _whole(seed, "seed", 0, MAX_SEED)
        self.percentiles = _percentiles(percentiles)
        if not isinstance(keep_curves, bool):
            raise TypeError(f"keep_curves must be true or false, got {keep_curves!r}")
        self.keep_curves = keep_curves
        self.tolerance = engine_tolerance(tolerance)
        self._set_parameters(parameters)
        self.correlations = _correlations(correlations, self)
        if sampler == "sobol" and self.realisations & (self.realisations - 1):
            warnings.warn(f"a Sobol design keeps its balance only for a power of 2 "
                          f"realisations; {self.realisations} is not", UserWarning, stacklevel=2)

    def _set_parameters(self, parameters):
        if not parameters:
            raise ValueError("a study needs at least one parameter given as a distribution")
        labels, distributions, elements, rules = [], [], [], []
        for label, distribution in dict(parameters).items():
            if isinstance(self.chain, DecayChain):
                name, element, rule = _decay_chain_parameter(self.chain, label)
            else:
                index, name, factor = parse_label(label, self.chain)
            if not isinstance(distribution, Distribution):
                raise TypeError(f"parameter {label}: expected a distribution such as "
                                f"velk.study.Uniform(low=..., high=...), got {distribution!r}")
            if not isinstance(self.chain, DecayChain):
                key = f"{index}.{name}" + ("" if factor is None else f".{factor}")
                element = self.chain.parameter_element(key)
                rule = next(p for p in self.chain.records[index].parameters
                            if p.name == name).rule
            if element in elements:
                raise ValueError(f"parameter {label} is given twice")
            check_reach(label, name, distribution, rule)
            labels.append(label)
            distributions.append(distribution)
            elements.append(element)
            rules.append(rule)
        self.labels = tuple(labels)
        self.distributions = tuple(distributions)
        self.elements = np.array(elements, dtype=np.int64)
        columns = np.cumsum([d.sampled for d in distributions]) - 1
        self.dimensions = np.where([d.sampled for d in distributions], columns, -1)
        self.unit_dimensions = int(sum(d.sampled for d in distributions))

    @property
    def members(self):
        """A decay chain's members' names, parent first; None for a single
        substance."""
        return self.chain.member_names if isinstance(self.chain, DecayChain) else None

    @property
    def columns(self):
        """The curves' columns of a realisation: every member at every time,
        member-major, for a decay chain; the times otherwise."""
        return self.times.size * (len(self.members) if self.members else 1)

    @classmethod
    def from_json(cls, document, *, origin="study"):
        """The study of a parsed study file."""
        from .study_file import study_from_json
        return study_from_json(document, origin=origin)

    @classmethod
    def load(cls, path):
        """The study of a study file."""
        from .study_file import load_study
        return load_study(path)

    def to_json(self):
        """The study as a study file holds it."""
        document = {}
        if self.name is not None:
            document["name"] = self.name
        records = [record.to_json() for record in self.chain.records]
        for label, distribution in zip(self.labels, self.distributions):
            if isinstance(self.chain, DecayChain):
                _place(records, label, distribution.to_json())
                continue
            index, name, factor = parse_label(label, self.chain)
            if factor is None and isinstance(records[index][name], list):
                factor = 0
            if factor is None:
                records[index][name] = distribution.to_json()
            else:
                records[index][name][factor] = distribution.to_json()
        document["chain"] = records
        document.update({
            "realisations": self.realisations, "times": [float(t) for t in self.times],
            "sampler": self.sampler, "seed": self.seed, "percentiles": list(self.percentiles),
            "keep_curves": self.keep_curves})
        if self.correlations:
            document["correlations"] = [{"between": [c.first, c.second], "rank": c.rank}
                                        for c in self.correlations]
        if self.tolerance:
            document["tolerance"] = self.tolerance
        return document

    def plan(self):
        """The picklable numbers a block of realisations is computed from."""
        correlated, factor = _copula(self)
        return Plan(template=np.array(self.chain.path_list), elements=self.elements,
                    distributions=self.distributions, dimensions=self.dimensions,
                    unit_dimensions=self.unit_dimensions, correlated=correlated,
                    copula_factor=factor, sampler=self.sampler, seed=self.seed,
                    realisations=self.realisations, times=np.array(self.times),
                    tolerance=self.tolerance, members=len(self.members or ()))

    def __repr__(self):
        return (f"Study({self.name!r}, {self.realisations} realisations x {self.times.size} "
                f"times, {self.sampler}, seed {self.seed}, parameters "
                f"{', '.join(self.labels)})")


def _decay_chain_parameter(chain, label):
    """(name, path-list element, rule) of a decay chain's parameter label."""
    if not isinstance(label, str):
        raise TypeError(f"parameter labels are text such as '0.members.1.decay', got {label!r}")
    rows = {row[0]: row for row in chain.parameter_table()}
    if label not in rows:
        raise ValueError(f"parameter {label}: the decay chain has no such parameter"
                         f"{_suggestion(label, list(rows))} (its parameters are "
                         f"{', '.join(rows)}; records and members count from 0)")
    _, _, name, element = rows[label]
    return name, element, chain.parameter_rule(label)


def _place(records, label, value):
    """Puts ``value`` at a decay chain's parameter label in its records' JSON."""
    index, name = label.split(".", 1)
    parts, record = name.split("."), records[int(index)]
    if parts[0] == "members":
        record["members"][int(parts[1])][parts[2]] = value
    elif len(parts) == 2:
        record[parts[0]][int(parts[1])] = value
    else:
        record[name] = value


def _percentiles(percentiles):
    try:
        values = [float(p) for p in percentiles]
    except (TypeError, ValueError):
        raise TypeError(f"percentiles must be a list of numbers, got {percentiles!r}") from None
    for given, value in zip(percentiles, values):
        if isinstance(given, bool) or not (math.isfinite(value) and 0.0 <= value <= 100.0):
            raise ValueError(f"percentiles must lie between 0 and 100, got {given!r}")
    if len(set(values)) != len(values):
        raise ValueError(f"percentiles must be distinct, got {list(percentiles)!r}")
    if not values:
        raise ValueError("percentiles must not be empty")
    return tuple(values)


def check_reach(label, name, distribution, rule):
    ends = distribution.reach()
    if not all(math.isfinite(end) for end in ends):
        raise ValueError(f"parameter {label}: {distribution} gives values that are not "
                         "finite numbers")
    low = distribution.lowest()
    if rule == POSITIVE and not low > 0.0:
        raise ValueError(f"parameter {label}: {distribution} gives values down to {low:g}, "
                         f"but {name} must be positive; bound it above 0 (a truncated-normal "
                         "with low > 0, a log-normal, a uniform with low > 0)")
    if rule != POSITIVE and not low >= 0.0:
        raise ValueError(f"parameter {label}: {distribution} gives values down to {low:g}, "
                         f"but {name} must not be negative; bound it at 0 or above")
    if rule == FRACTION and not ends[1] <= 1.0:
        raise ValueError(f"parameter {label}: {distribution} gives values up to {ends[1]:g}, "
                         f"but {name} is a share, at most 1; bound it at 1 or below")


def _correlations(correlations, study):
    if not correlations:
        return ()
    if isinstance(correlations, dict):
        items = list(correlations.items())
    else:
        items = []
        for c in correlations:
            if not isinstance(c, Correlation):
                raise TypeError("correlations are {(label, label): rank} or a list of "
                                f"velk.study.Correlation, got {c!r}")
            items.append(((c.first, c.second), c.rank))
    out, seen = [], set()
    for pair, rank in items:
        first, second = pair
        for label in (first, second):
            if label not in study.labels:
                raise ValueError(f"correlation {first} ~ {second}: {label} is not a parameter "
                                 f"given as a distribution (those are "
                                 f"{', '.join(study.labels)})")
            if not study.distributions[study.labels.index(label)].sampled:
                raise ValueError(f"correlation {first} ~ {second}: {label} is constant")
        if first == second:
            raise ValueError(f"correlation {first} ~ {second}: a parameter with itself")
        if frozenset(pair) in seen:
            raise ValueError(f"correlation {first} ~ {second} is given twice")
        seen.add(frozenset(pair))
        if isinstance(rank, bool) or not isinstance(rank, numbers.Real) or \
                not -1.0 < float(rank) < 1.0:
            raise ValueError(f"correlation {first} ~ {second}: the rank correlation must lie "
                             f"strictly between -1 and 1, got {rank!r}")
        out.append(Correlation(first, second, float(rank)))
    correlations = tuple(out)
    study.correlations = correlations
    _copula(study)  # refuses an inconsistent set now
    return correlations


def _copula(study):
    """Unit-point columns under the copula and the Cholesky factor of their
    normal-score correlations 2 sin(pi rho / 6) (the Gaussian copula whose
    rank correlations are rho)."""
    if not study.correlations:
        return np.empty(0, dtype=np.int64), np.empty((0, 0))
    labels = sorted({label for c in study.correlations for label in (c.first, c.second)},
                    key=study.labels.index)
    columns = np.array([study.dimensions[study.labels.index(label)] for label in labels])
    matrix = np.eye(len(labels))
    for c in study.correlations:
        i, j = labels.index(c.first), labels.index(c.second)
        matrix[i, j] = matrix[j, i] = 2.0 * math.sin(math.pi * c.rank / 6.0)
    try:
        factor = np.linalg.cholesky(matrix)
    except np.linalg.LinAlgError:
        raise ValueError("the rank correlations are not consistent with one another (the "
                         f"matrix of {', '.join(labels)} is not positive definite)") from None
    return columns.astype(np.int64), factor

