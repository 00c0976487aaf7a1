"""Study files: a chain file whose parameters may be distributions, with
the study's settings beside the chain::

    {"name": "two legs", "chain": [
        {"kind": "first-order-source", "rate": 0.1, "decay": 0, "inventory": 2,
         "start": 0, "amplitude": 3},
        {"kind": "dispersive", "velocity": {"distribution": "log-uniform", "low": 0.5,
         "high": 2}, "dispersivity": 0.5, "retardation": 1, "decay": 0.01, "length": 10}],
     "realisations": 10000, "times": "log:1:1000:50", "sampler": "lhs", "seed": 7,
     "percentiles": [5, 50, 95], "keep_curves": false}

Optional: ``"note"``, ``"correlations": [{"between": ["1.velocity",
"1.dispersivity"], "rank": -0.5}]`` and ``"tolerance"``.  Defaults:
sampler ``lhs``, seed 0, percentiles 5, 50, 95, keep_curves false.
"""
from __future__ import annotations

import copy
from pathlib import Path

from ..load import _json_type, chain_from_json, read_json_file
from ..records import KIND_NAMES, _suggestion
from .definition import DEFAULT_PERCENTILES, Study, check_reach
from .distributions import distribution_from_json

STUDY_KEYS = ("name", "note", "chain", "realisations", "times", "sampler", "seed",
              "percentiles", "keep_curves", "correlations", "tolerance")
REQUIRED_KEYS = ("chain", "realisations", "times")


def load_study(path):
    """The Study of a study file; every message names the file."""
    path = Path(path)
    try:
        document = read_json_file(path)
        return study_from_json(document, origin=str(path), default_name=path.stem)
    except RecursionError:
        # Python's JSON reader and copier recurse once per level of nesting.
        raise ValueError(f"{path}: nested too deeply to be a study file (a study nests a few "
                         "levels: the chain, its records, their distributions)") from None


def _is_distribution(value):
    return isinstance(value, dict) and "distribution" in value


def study_from_json(document, *, origin="study", default_name=None):
    """A Study from a parsed study file; ``origin`` prefixes every message."""
    if not isinstance(document, dict):
        raise ValueError(f"{origin}: a study file holds an object with \"chain\", "
                         f"\"realisations\" and \"times\", not {_json_type(document)}")
    for key in document:
        if key not in STUDY_KEYS:
            raise ValueError(f'{origin}: unknown key "{key}"{_suggestion(key, STUDY_KEYS)} '
                             f'(a study takes {", ".join(STUDY_KEYS)})')
    for key in REQUIRED_KEYS:
        if key not in document:
            raise ValueError(f'{origin}: a study needs "{key}"')
    records = document["chain"]
    if not isinstance(records, list) or not records or not isinstance(records[0], dict):
        raise ValueError(f"{origin}: a study's \"chain\" is a non-empty array of records "
                         "(objects with a \"kind\")")
    records = copy.deepcopy(records)
    parameters = {}
    for index, record in enumerate(records):
        if not isinstance(record, dict):
            continue        # chain_from_json says what is wrong with it
        for key, value in list(record.items()):
            if _is_distribution(value):
                label = f"{index}.{key}"
                distribution = distribution_from_json(value, f"{origin}: parameter {label}")
                _check_early(record, key, label, distribution, origin)
                parameters[label] = distribution
                record[key] = distribution.median()
            elif isinstance(value, list):
                for factor, item in enumerate(value):
                    if isinstance(item, dict) and not _is_distribution(item):
                        # a decay chain's member: "0.members.2.decay"
                        for member_key, member_value in list(item.items()):
                            if _is_distribution(member_value):
                                label = f"{index}.{key}.{factor}.{member_key}"
                                distribution = distribution_from_json(
                                    member_value, f"{origin}: parameter {label}")
                                parameters[label] = distribution
                                item[member_key] = distribution.median()
                    if _is_distribution(item):
                        label = f"{index}.{key}.{factor}"
                        distribution = distribution_from_json(item,
                                                              f"{origin}: parameter {label}")
                        _check_early(record, key, label, distribution, origin)
                        parameters[label] = distribution
                        value[factor] = distribution.median()
    chain_document = {"chain": records}
    name = document.get("name", default_name)
    for key in ("name", "note"):
        if key in document:
            chain_document[key] = document[key]
    chain = chain_from_json(chain_document, origin=origin, default_name=default_name)
    correlations = _correlations(document.get("correlations"), origin)
    for key in ("keep_curves",):
        if key in document and not isinstance(document[key], bool):
            raise ValueError(f'{origin}: "{key}" must be true or false, not '
                             f"{_json_type(document[key])}")
    times = document["times"]
    if not isinstance(times, (str, list)):
        raise ValueError(f'{origin}: "times" must be a list of numbers or a range such as '
                         f'"log:1:1000:50", not {_json_type(times)}')
    try:
        return Study(chain, parameters, realisations=document["realisations"], times=times,
                     sampler=document.get("sampler", "lhs"), seed=document.get("seed", 0),
                     percentiles=document.get("percentiles", DEFAULT_PERCENTILES),
                     keep_curves=document.get("keep_curves", False),
                     correlations=correlations, tolerance=document.get("tolerance"),
                     name=name)
    except (TypeError, ValueError) as error:
        raise ValueError(f"{origin}: {error}") from None


def _check_early(record, key, label, distribution, origin):
    """The distribution against its parameter's rule, before the chain is
    built from placeholders (whose checks would name a median instead)."""
    kind = KIND_NAMES.get(record.get("kind")) if isinstance(record.get("kind"), str) else None
    parameter = next((p for p in kind.parameters if p.name == key), None) if kind else None
    if parameter is not None:
        try:
            check_reach(label, key, distribution, parameter.rule)
        except ValueError as error:
            raise ValueError(f"{origin}: {error}") from None


def _correlations(items, origin):
    if items is None:
        return None
    if not isinstance(items, list):
        raise ValueError(f'{origin}: "correlations" must be an array of {{"between": [label, '
                         f'label], "rank": r}}, not {_json_type(items)}')
    out = {}
    for i, item in enumerate(items):
        where = f"{origin}: correlation {i}"
        if not isinstance(item, dict) or set(item) != {"between", "rank"}:
            raise ValueError(f'{where} must be an object with "between" (two parameter '
                             'labels) and "rank" (their rank correlation)')
        pair = item["between"]
        if not (isinstance(pair, list) and len(pair) == 2 and
                all(isinstance(label, str) for label in pair)):
            raise ValueError(f'{where}: "between" must be two parameter labels such as '
                             '["1.velocity", "1.dispersivity"]')
        out[tuple(pair)] = item["rank"]
    return out
