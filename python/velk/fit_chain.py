"""The chain of a fit: a chain file whose free parameters are written
``{"fit": initial, "low": a, "high": b}`` (optionally ``"log": true``).

Any parameter of a named record may be free; each capacity factor of a
solubility-limited source too (``"capacity": [{"fit": 0.1, "low": 0.01,
"high": 1}, 1, 1]``).  ``low`` defaults to 0 and ``high`` to infinity; a
``log`` parameter is fitted in the logarithm of its value.  The rest of the
file is read exactly as ``velk.load`` reads a chain file, so a plain chain
file is a fit chain without free parameters.  Free parameters are labelled
``<record index>.<parameter name>``, records counted from 0 as they stand in
the file (``"1.velocity"``, ``"0.capacity.2"``), as in velk.gradient.  A
decay chain's member parameters are free in their member (``"members":
[{"name": "U-234", "decay": {"fit": 3e-6}, ...}, ...]``, labelled
``"0.members.0.decay"``) and a leg's retardation of each member in its list
(``"retardation": [2, {"fit": 50}, 5]``, ``"1.retardation.1"``), members
counted from 0.
"""
from __future__ import annotations

import json
import math
import numbers
from dataclasses import dataclass
from pathlib import Path

from .chain import Chain
from .decay_chain import DecayChain
from .gradient import parameter_table
from .load import chain_from_json, read_json_file
from .records import POSITIVE, _suggestion

FREE_FORM_KEYS = ("fit", "low", "high", "log")


@dataclass(frozen=True)
class FreeParameter:
    """One parameter the fit estimates: its label, record index (from 0),
    name, element of the path list, initial value, bounds and scale."""

    label: str
    record: int
    name: str
    element: int
    initial: float
    low: float
    high: float
    log: bool


@dataclass(frozen=True)
class FitChain:
    """A chain with its initial values, and the parameters a fit frees."""

    chain: Chain
    free: tuple

    @property
    def labels(self):
        return [p.label for p in self.free]


def load_fit_chain(path):
    """The FitChain of a fit chain file."""
    path = Path(path)
    document = read_json_file(path)
    return fit_chain_from_json(document, origin=str(path), default_name=path.stem)


def fit_chain_of(chain, free=None):
    """A FitChain from a fit chain file's path, a parsed document, a Chain or
    a FitChain; ``free`` adds free parameters: ``{"1.velocity": {"fit": 2,
    "low": 0.1, "high": 10, "log": True}}`` (``"fit"`` defaults to the
    chain's value)."""
    if isinstance(chain, FitChain):
        fit_chain = chain
    elif isinstance(chain, (str, Path)):
        fit_chain = load_fit_chain(chain)
    elif isinstance(chain, (Chain, DecayChain)):
        fit_chain = FitChain(chain, ())
    elif isinstance(chain, (dict, list)):
        fit_chain = fit_chain_from_json(chain)
    else:
        raise TypeError(f"chain must be a fit chain file's path, a Chain, a DecayChain or a "
                        f"parsed chain document, got {chain!r}")
    if free:
        fit_chain = _with_free(fit_chain, free)
    return fit_chain


def fit_chain_from_json(document, *, origin="chain", default_name=None):
    """A FitChain from one parsed chain document (records or ``{"chain":
    records, ...}``); ``origin`` prefixes every message."""
    if isinstance(document, dict) and "chains" in document or (
            isinstance(document, list) and document and (
                isinstance(document[0], list)
                or (isinstance(document[0], dict) and "chain" in document[0]))):
        raise ValueError(f"{origin}: a fit takes one chain, not a list of chains")
    records = document.get("chain") if isinstance(document, dict) else document
    free_forms = {}
    plain = records
    if isinstance(records, list):
        if any(_is_free_form(item) for item in records):
            raise ValueError(f'{origin}: free parameters ({{"fit": ...}}) stand in named '
                             'records, not in a path list of numbers')
        plain = [_plain_record(item, index, free_forms, origin)
                 for index, item in enumerate(records)]
    if isinstance(document, dict):
        document = {**document, "chain": plain}
    else:
        document = plain
    chain = chain_from_json(document, origin=origin, default_name=default_name)
    elements = {row[0]: row for row in _table(chain)}
    free = []
    for label, (form, kind) in free_forms.items():
        if label not in elements and f"{label}.0" in elements:  # a capacity: its first factor
            label = f"{label}.0"
        if label not in elements:
            last = " (the last member's branching feeds no member)" \
                if label.endswith(".branching") else ""
            raise ValueError(f"{origin}: {label} ({kind}) is not a parameter of the chain{last}")
        _, record, name, element = elements[label]
        free.append(_free_parameter(form, label, record, name, element,
                                    _rule(chain, record, name), f"{origin}: {label} ({kind})"))
    return FitChain(chain, tuple(sorted(free, key=lambda p: p.element)))


def _is_free_form(value):
    return isinstance(value, dict) and "fit" in value


def _plain_record(item, index, free_forms, origin):
    """The record with each free parameter replaced by its initial value;
    the free forms go into ``free_forms`` by label."""
    if not isinstance(item, dict):
        return item
    kind = item.get("kind")
    plain = {}
    for key, value in item.items():
        if isinstance(value, dict):
            plain[key] = _initial(value, f"{origin}: {index}.{key} ({kind})")
            free_forms[f"{index}.{key}"] = (value, kind)
        elif isinstance(value, list) and any(isinstance(v, dict) for v in value):
            factors = []
            for factor, v in enumerate(value):
                label = f"{index}.{key}.{factor}"
                if _is_free_form(v):
                    free_forms[label] = (v, kind)
                    v = _initial(v, f"{origin}: {label} ({kind})")
                elif isinstance(v, dict):   # a decay chain's member: "0.members.2.decay"
                    v = dict(v)
                    for member_key, form in v.items():
                        if isinstance(form, dict):
                            where = f"{origin}: {label}.{member_key} ({kind})"
                            v[member_key] = _initial(form, where)
                            free_forms[f"{label}.{member_key}"] = (form, kind)
                factors.append(v)
            plain[key] = factors
        else:
            plain[key] = value
    return plain


def _initial(form, where):
    """The initial value of a free parameter."""
    value = form.get("fit")
    if not _is_number(value):
        shown = json.dumps(value) if "fit" in form else "nothing"
        raise ValueError(f'{where}: a free parameter is written {{"fit": initial, "low": a, '
                         f'"high": b}}; its "fit" must be a number, got {shown}')
    return value


def _is_number(value):
    return isinstance(value, numbers.Real) and not isinstance(value, bool)


def _table(chain):
    """(label, record, name, element) of every parameter of the chain."""
    return chain.parameter_table() if isinstance(chain, DecayChain) else parameter_table(chain)


def _rule(chain, record, name):
    if isinstance(chain, DecayChain):
        return chain.parameter_rule(f"{record}.{name}")
    base = name.split(".")[0]
    return next(p.rule for p in chain.records[record].parameters if p.name == base)


def _free_parameter(form, label, record, name, element, rule, where):
    for key in form:
        if key not in FREE_FORM_KEYS:
            raise ValueError(f'{where}: unknown key "{key}"{_suggestion(key, FREE_FORM_KEYS)} (a '
                             'free parameter takes "fit", "low", "high" and "log")')
    values = {}
    for key, default in (("fit", None), ("low", 0.0), ("high", math.inf)):
        value = form.get(key, default)
        if value is None or not _is_number(value) or math.isnan(value):
            raise ValueError(f'{where}: "{key}" must be a number, got {json.dumps(value)}')
        values[key] = float(value)
    initial, low, high = values["fit"], values["low"], values["high"]
    log = form.get("log", False)
    if not isinstance(log, bool):
        raise ValueError(f'{where}: "log" must be true or false, got {json.dumps(log)}')
    if low < 0.0:
        raise ValueError(f'{where}: "low" is {low:g}, but the parameter cannot be negative')
    if not low < high:
        raise ValueError(f'{where}: "low" {low:g} must be below "high" {high:g}')
    if not low <= initial <= high:
        raise ValueError(f'{where}: the initial value {initial:g} lies outside "low" {low:g} '
                         f'.. "high" {high:g}')
    if (log or rule == POSITIVE) and initial == 0.0:
        need = "a log parameter" if log else "the parameter"
        raise ValueError(f"{where}: the initial value must be positive for {need}")
    return FreeParameter(label, record, name, element, initial, low, high, log)


def _with_free(fit_chain, free):
    """The FitChain with further free parameters, given by label."""
    chain = fit_chain.chain
    table = {row[0]: row for row in _table(chain)}
    known = dict((p.label, p) for p in fit_chain.free)
    for label, form in dict(free).items():
        if label not in table:
            raise ValueError(f"free parameter {label!r}: the chain has no such parameter"
                             f"{_suggestion(str(label), list(table))} (labels are "
                             f"'<record index from 0>.<name>': {', '.join(table)})")
        _, record, name, element = table[label]
        if isinstance(form, (tuple, list)) and len(form) == 2:
            form = {"low": form[0], "high": form[1]}
        if not isinstance(form, dict):
            raise TypeError(f"free parameter {label!r}: give a dict such as {{'low': 0.1, "
                            f"'high': 10}} or a (low, high) pair, got {form!r}")
        form = dict(form)
        form.setdefault("fit", float(chain.path_list[element]))
        known[label] = _free_parameter(form, label, record, name, element,
                                       _rule(chain, record, name),
                                       f"free parameter {label} ({chain.records[record].kind})")
    chain = _set_initial(chain, known.values())
    return FitChain(chain, tuple(sorted(known.values(), key=lambda p: p.element)))


def _set_initial(chain, free):
    return with_values(chain, {p: p.initial for p in free})


def with_values(chain, values):
    """The chain with free parameters (FreeParameter -> value) set."""
    if isinstance(chain, DecayChain):
        return chain.with_parameters({p.label: float(v) for p, v in values.items()})
    if chain.raw:
        array = chain.path_list.copy()
        for parameter, value in values.items():
            array[parameter.element] = value
        return Chain.from_path_list(array, name=chain.name, note=chain.note)
    return chain.with_parameters({f"{p.record}.{p.name}": float(v)
                                  for p, v in values.items()})
