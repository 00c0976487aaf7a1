"""velk.load: the command-line tool's chain files.

A file holds one chain -- named records ``[{"kind": ...}, ...]`` (a
velk.DecayChain when the first is a "decay-chain-source"), a raw path list
``[0, 7, ...]``, or either inside ``{"name": ..., "note": ..., "chain":
...}`` -- or a list of chains (``[chain, chain, ...]`` or ``{"chains":
[...]}``, as ``velk batch`` reads).  Every message names the file and the
record, and suggests the closest name where a kind or parameter is misspelt.
"""
from __future__ import annotations

import json
import numbers
from pathlib import Path

from .chain import Chain
from .decay_chain import DecayChain
from .decay_chain import _SOURCE as _DECAY_CHAIN_SOURCE
from .records import KIND_NAMES, _suggestion

DECAY_CHAIN_SOURCE = _DECAY_CHAIN_SOURCE["name"]  # the kind a decay chain's file starts with

_CHAIN_KEYS = ("name", "note", "chain", "time_unit", "output_unit")  # units: for the tool's plots


def read_json_file(path):
    """The JSON document of a file, every failure naming the file (and the
    line and column of a syntax error); NaN and Infinity literals refused."""
    path = Path(path)
    try:
        text = path.read_text(encoding="utf-8")
    except OSError as error:
        raise OSError(f"cannot read {path}: {error.strerror or error}") from None
    try:
        return json.loads(text, parse_constant=_refuse_constant)
    except json.JSONDecodeError as error:
        raise ValueError(f"{path}:{error.lineno}:{error.colno}: invalid JSON: {error.msg}") \
            from None
    except ValueError as error:  # a NaN or Infinity literal
        raise ValueError(f"{path}: {error}") from None


def load(path):
    """The chain, or list of chains, of a chain file."""
    path = Path(path)
    document = read_json_file(path)
    if _is_batch(document):
        chains = document["chains"] if isinstance(document, dict) else document
        if not isinstance(chains, list) or not chains:
            raise ValueError(f"{path}: \"chains\" must be a non-empty array of chains")
        return [chain_from_json(item, origin=f"{path}: chain {i}", default_name=f"chain {i}")
                for i, item in enumerate(chains, 1)]
    return chain_from_json(document, origin=str(path), default_name=path.stem)


def _refuse_constant(name):
    raise ValueError(f"{name} is not a number a chain file may hold")


def _is_batch(document):
    if isinstance(document, dict):
        return "chains" in document
    if isinstance(document, list) and document:
        first = document[0]
        return isinstance(first, list) or (isinstance(first, dict) and "chain" in first)
    return False


def _json_type(value):
    if isinstance(value, bool):
        return f"a boolean ({str(value).lower()})"
    if value is None:
        return "null"
    if isinstance(value, str):
        return f"a string ({json.dumps(value)})"
    if isinstance(value, list):
        return "an array"
    if isinstance(value, dict):
        return "an object"
    return "a number"


def _is_number(value):
    return isinstance(value, numbers.Real) and not isinstance(value, bool)


def chain_from_json(document, *, origin="chain", default_name=None):
    """A Chain from one chain in the JSON forms of the chain files (already
    parsed); ``origin`` prefixes every message."""
    name, note, records = default_name, None, document
    if isinstance(document, dict):
        for key in document:
            if key not in _CHAIN_KEYS:
                raise ValueError(f'{origin}: unknown key "{key}"{_suggestion(key, _CHAIN_KEYS)} '
                                 '(a chain object takes "chain", "name" and "note")')
        if "chain" not in document:
            raise ValueError(f'{origin}: a chain object needs a "chain": an array of records '
                             'or numbers')
        for key in ("name", "note"):
            if key in document and not isinstance(document[key], str):
                raise ValueError(f'{origin}: "{key}" must be a string, not '
                                 f"{_json_type(document[key])}")
        name = document.get("name", name)
        note = document.get("note")
        records = document["chain"]
    if not isinstance(records, list):
        raise ValueError(f"{origin}: a chain is an array of records (objects) or a path list "
                         f"(numbers), not {_json_type(records)}")
    if not records:
        raise ValueError(f"{origin}: the chain is empty")
    if _is_number(records[0]):
        for i, item in enumerate(records):
            if not _is_number(item):
                raise ValueError(f"{origin}: element {i} of the path list must be a number, "
                                 f"not {_json_type(item)}")
        try:
            return Chain.from_path_list(records, name=name, note=note)
        except ValueError as error:
            raise ValueError(f"{origin}: {error}") from None
    if isinstance(records[0], dict) and records[0].get("kind") == DECAY_CHAIN_SOURCE:
        return DecayChain.from_json(records, name=name, origin=origin)
    built = []
    for index, item in enumerate(records):
        built.append(_record_from_json(item, index, origin))
    try:
        return Chain(built, name=name, note=note)
    except ValueError as error:
        raise ValueError(f"{origin}: {error}") from None


def _record_from_json(item, index, origin):
    label = f"{origin}: record {index}"
    if _is_number(item):
        raise ValueError(f"{label} is a number; a chain holds either records (objects) or "
                         "numbers, not both")
    kinds = list(KIND_NAMES)
    if not isinstance(item, dict):
        raise ValueError(f'{label} must be an object with a "kind", not {_json_type(item)}')
    if "kind" not in item:
        raise ValueError(f'{label} has no "kind"; it must be one of {", ".join(kinds)}')
    kind_name = item["kind"]
    if not isinstance(kind_name, str):
        raise ValueError(f'{label}: "kind" must be a string, not {_json_type(kind_name)}')
    if kind_name not in KIND_NAMES:
        raise ValueError(f'{label}: unknown kind "{kind_name}"{_suggestion(kind_name, kinds)} '
                         f'(the kinds are {", ".join(kinds)})')
    kind = KIND_NAMES[kind_name]
    where = f"{label} ({kind_name})"
    names = [p.name for p in kind.parameters]
    values = {}
    for key, value in item.items():
        if key in ("kind", "note"):
            continue
        if key not in names:
            raise ValueError(f'{where}: unknown parameter "{key}"{_suggestion(key, names)} '
                             f'(a "{kind_name}" record takes {", ".join(names)})')
        values[key] = value
    for parameter in kind.parameters:
        if parameter.name not in values and parameter.name in kind.optional_in_files:
            continue
        if parameter.name not in values:
            raise ValueError(f'{where}: missing "{parameter.name}" ({parameter.meaning})')
        value = values[parameter.name]
        fits = _is_number(value) or (parameter.width > 1 and isinstance(value, list)
                                     and all(_is_number(v) for v in value))
        if not fits:
            raise ValueError(f'{where}: "{parameter.name}" must be a number, not '
                             f"{_json_type(value)}")
    try:
        return kind(**values)
    except (TypeError, ValueError) as error:
        raise ValueError(f"{where}: {error}") from None
