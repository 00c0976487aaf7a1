"""Decay chains: a parent and its daughters through the same legs.

``DecayChain([DecayChainSource(members=[Member(name="U-234", decay=2.82e-6,
inventory=1, rate=1e-4), ...]), DecayChainDispersive(velocity=1,
dispersivity=10, length=500, retardation=[2, 50, 5]), Divisor(divisor=2)])``
is the chain file's decay chain: before ``start`` the members decay, each
into the next (the share ``branching`` of its decays), and grow in; from
``start`` on member n is also released at ``amplitude * rate_n * M_n(t)``;
every leg carries every member with its own retardation, each decaying
with its own decay constant.  ``velk.evaluate`` gives every member's values
and errors (a ``member`` dimension before the times).

The records' layout, parameters, rules and meanings are the table of kinds
the command-line tool reads chain files by (``_engine.record_kinds()``).
"""
from __future__ import annotations

import warnings

import numpy as np

from . import _engine
from .errors import EngineError, curve_warning, missed_tolerance
from .records import Divisor, _checked, _format, _suggestion

_ENTRIES = {entry["type_name"]: entry for entry in _engine.record_kinds() if entry["decay_chain"]}
_SOURCE = _ENTRIES["DecayChainSource"]
_LEG = _ENTRIES["DecayChainDispersive"]
MAX_MEMBERS = 10


def _parameters(entry, key="parameters"):
    return {p["name"]: p for p in entry[key]}


_MEMBER_PARAMETERS = _parameters(_SOURCE, "member_parameters")


def _unknown(cls_name, values, names):
    for name in values:
        if name not in names:
            raise TypeError(f"{cls_name} has no parameter {name!r}{_suggestion(name, names)} "
                            f"(it takes {', '.join(names)})")


class _Frozen:
    __slots__ = ()

    def __setattr__(self, name, value):
        raise AttributeError(f"{type(self).__name__} is immutable")

    def __eq__(self, other):
        return type(other) is type(self) and other._key() == self._key()

    def __hash__(self):
        return hash((type(self), self._key()))


class Member(_Frozen):
    """One member of a decay chain: ``name``, ``decay``, ``inventory`` (at
    time 0), ``rate`` (of release from the start on) and ``branching`` (the
    share of its decays that feeds the next member, default 1)."""

    __slots__ = ("name", "decay", "inventory", "rate", "branching")

    def __init__(self, *, name, decay, inventory=0.0, rate=0.0, branching=None):
        if not isinstance(name, str):
            raise TypeError(f"Member 'name' must be a string, got {name!r}")
        object.__setattr__(self, "name", name)
        values = {"decay": decay, "inventory": inventory, "rate": rate,
                  "branching": _MEMBER_PARAMETERS["branching"]["absent_value"]
                  if branching is None else branching}
        for key, value in values.items():
            rule = _MEMBER_PARAMETERS[key]["rule"]
            object.__setattr__(self, key, _checked(value, rule, f"member {name!r} {key!r}"))

    def _key(self):
        return (self.name, self.decay, self.inventory, self.rate, self.branching)

    def __repr__(self):
        return (f"Member(name={self.name!r}, decay={_format(self.decay)}, "
                f"inventory={_format(self.inventory)}, rate={_format(self.rate)}, "
                f"branching={_format(self.branching)})")


def _member(value, index):
    if isinstance(value, Member):
        return value
    if isinstance(value, dict):
        names = ["name"] + list(_MEMBER_PARAMETERS)
        _unknown(f"member {index}", value, names)
        return Member(**{"name": str(index), **value})
    raise TypeError(f"member {index} must be a Member or a dict, got {value!r}")


class DecayChainSource(_Frozen):
    __doc__ = _SOURCE["summary"] + ("\n\nParameters (keyword-only): members (Members or dicts, "
                                    "parent first, 1 to 10), start (default 0), amplitude "
                                    "(default 1).")
    __slots__ = ("members", "start", "amplitude")
    kind = _SOURCE["name"]
    code = float(_SOURCE["code"])

    def __init__(self, *, members, start=0.0, amplitude=1.0):
        members = tuple(_member(m, i) for i, m in enumerate(members))
        if not 1 <= len(members) <= MAX_MEMBERS:
            raise ValueError(f"a decay chain has 1 to {MAX_MEMBERS} members, got {len(members)}")
        names = [m.name for m in members]
        if len(set(names)) != len(names):
            raise ValueError(f"the members' names must differ, got {names}")
        object.__setattr__(self, "members", members)
        parameters = _parameters(_SOURCE)
        object.__setattr__(self, "start", _checked(start, parameters["start"]["rule"],
                                                   "DecayChainSource 'start'"))
        object.__setattr__(self, "amplitude", _checked(amplitude, parameters["amplitude"]["rule"],
                                                       "DecayChainSource 'amplitude'"))

    def elements(self):
        n = len(self.members)
        record = [0.0] * (_SOURCE["length"] + _SOURCE["member_length"] * n)
        record[0], record[1] = self.code, float(len(record))
        record[2] = float(n)
        parameters = _parameters(_SOURCE)
        record[parameters["start"]["element"]] = self.start
        record[parameters["amplitude"]["element"]] = self.amplitude
        first = parameters["members"]["element"]
        for i, member in enumerate(self.members):
            for key, p in _MEMBER_PARAMETERS.items():
                record[first + i * _SOURCE["member_length"] + p["element"]] = getattr(member, key)
        return record

    def to_json(self):
        return {"kind": self.kind, "start": self.start, "amplitude": self.amplitude,
                "members": [{"name": m.name, "decay": m.decay, "inventory": m.inventory,
                             "rate": m.rate, "branching": m.branching} for m in self.members]}

    def _key(self):
        return (self.members, self.start, self.amplitude)

    def __repr__(self):
        return (f"DecayChainSource(members={list(self.members)!r}, start={_format(self.start)}, "
                f"amplitude={_format(self.amplitude)})")


class DecayChainDispersive(_Frozen):
    __doc__ = _LEG["summary"] + ("\n\nParameters (keyword-only): velocity, dispersivity, "
                                 "length, retardation (one per member).")
    __slots__ = ("velocity", "dispersivity", "length", "retardation")
    kind = _LEG["name"]
    code = float(_LEG["code"])

    def __init__(self, *, velocity, dispersivity, length, retardation):
        parameters = _parameters(_LEG)
        for key, value in (("velocity", velocity), ("dispersivity", dispersivity),
                           ("length", length)):
            object.__setattr__(self, key, _checked(value, parameters[key]["rule"],
                                                   f"DecayChainDispersive {key!r}"))
        try:
            values = tuple(retardation)
        except TypeError:
            raise TypeError("DecayChainDispersive 'retardation' must be a list of numbers, one per "
                            f"member, got {retardation!r}") from None
        rule = parameters["retardation"]["rule"]
        object.__setattr__(self, "retardation", tuple(
            _checked(r, rule, f"DecayChainDispersive 'retardation' of member {i}")
            for i, r in enumerate(values)))

    def elements(self):
        parameters = _parameters(_LEG)
        record = [0.0] * (_LEG["length"] + _LEG["member_length"] * len(self.retardation))
        record[0], record[1] = self.code, float(len(record))
        for key in ("velocity", "dispersivity", "length"):
            record[parameters[key]["element"]] = getattr(self, key)
        first = parameters["retardation"]["element"]
        record[first:first + len(self.retardation)] = self.retardation
        return record

    def to_json(self):
        return {"kind": self.kind, "velocity": self.velocity, "dispersivity": self.dispersivity,
                "length": self.length, "retardation": list(self.retardation)}

    def _key(self):
        return (self.velocity, self.dispersivity, self.length, self.retardation)

    def __repr__(self):
        return (f"DecayChainDispersive(velocity={_format(self.velocity)}, "
                f"dispersivity={_format(self.dispersivity)}, length={_format(self.length)}, "
                f"retardation={[_format(r) for r in self.retardation]})".replace("'", ""))


class DecayChain:
    """A decay chain's records: its DecayChainSource first, then
    DecayChainDispersive legs and Divisors; ``path_list`` is the read-only
    array the engine reads, ``member_names`` the members' names."""

    __slots__ = ("records", "name", "_path_list")

    def __init__(self, records, *, name=None):
        records = tuple(records)
        if not records or not isinstance(records[0], DecayChainSource):
            raise ValueError("a decay chain starts with its DecayChainSource")
        n = len(records[0].members)
        elements = []
        for index, record in enumerate(records):
            if index > 0 and isinstance(record, DecayChainSource):
                raise ValueError(f"record {index}: a decay chain holds one source, its first record")
            if isinstance(record, DecayChainDispersive):
                if len(record.retardation) != n:
                    raise ValueError(f"record {index}: 'retardation' has {len(record.retardation)} "
                                     f"values; the chain has {n} members, one each")
            elif not isinstance(record, (DecayChainSource, Divisor)):
                raise TypeError(f"record {index}: a decay chain holds its DecayChainSource, "
                                f"DecayChainDispersive legs and Divisors only (matrix-diffusion "
                                f"and mobile-immobile legs not yet), got {record!r}")
            elements.extend(record.elements())
        path_list = np.array(elements, dtype=float)
        path_list.flags.writeable = False
        object.__setattr__(self, "records", records)
        object.__setattr__(self, "name", None if name is None else str(name))
        object.__setattr__(self, "_path_list", path_list)

    def __setattr__(self, name, value):
        raise AttributeError("DecayChain is immutable")

    @property
    def path_list(self):
        return self._path_list

    @property
    def member_names(self):
        return tuple(m.name for m in self.records[0].members)

    def parameter_table(self):
        """Every parameter: a list of ``(label, record index, name, element)``,
        records and members counted from 0 (``"0.members.2.decay"``,
        ``"1.retardation.2"``), as the command-line tool labels them."""
        table, start = [], 0
        n = len(self.member_names)
        for index, record in enumerate(self.records):
            if isinstance(record, DecayChainSource):
                parameters = _parameters(_SOURCE)
                for key in ("start", "amplitude"):
                    table.append((f"{index}.{key}", index, key, start + parameters[key]["element"]))
                first = start + parameters["members"]["element"]
                for m in range(n):
                    for key, p in _MEMBER_PARAMETERS.items():
                        if key == "branching" and m + 1 == n:
                            continue  # the last member feeds none
                        name = f"members.{m}.{key}"
                        table.append((f"{index}.{name}", index, name,
                                      first + m * _SOURCE["member_length"] + p["element"]))
            elif isinstance(record, DecayChainDispersive):
                parameters = _parameters(_LEG)
                for key in ("velocity", "dispersivity", "length"):
                    table.append((f"{index}.{key}", index, key, start + parameters[key]["element"]))
                for m in range(n):
                    name = f"retardation.{m}"
                    table.append((f"{index}.{name}", index, name,
                                  start + parameters["retardation"]["element"] + m))
            else:
                table.append((f"{index}.divisor", index, "divisor", start + 2))
            start += len(record.elements())
        return table

    def parameter_rule(self, label):
        """The rule (``"positive"``, ``"non-negative"``, ``"fraction"``) of a
        parameter_table label's values."""
        record, name = self._parameter_of(label)
        entry = _SOURCE if isinstance(self.records[record], DecayChainSource) else _LEG
        parts = name.split(".")
        if isinstance(self.records[record], Divisor):
            return "positive"
        if parts[0] == "members":
            return _MEMBER_PARAMETERS[parts[2]]["rule"]
        return _parameters(entry)[parts[0]]["rule"]

    def _parameter_of(self, label):
        rows = {row[0]: row for row in self.parameter_table()}
        if label not in rows:
            raise ValueError(f"the decay chain has no parameter {label!r}"
                             f"{_suggestion(str(label), list(rows))} (its parameters are "
                             f"{', '.join(rows)})")
        return rows[label][1], rows[label][2]

    def read_label(self, label, base=_engine.LABEL_BASE):
        """(record index, name) of the parameter a label counting from
        ``base`` names, the name as parameter_table writes it
        (``"members.2.decay"``, ``"retardation.2"``, ``"velocity"``): read by
        the description the command-line tool reads a decay-chain
        template's batch columns with, and refused with its reasons."""
        if not isinstance(label, str):
            raise TypeError(f"parameter label {label!r} is not a string")
        try:
            index, group, member, name = _engine.read_decay_chain_label(
                label, [type(record).__name__ for record in self.records], base,
                len(self.member_names))
        except ValueError as error:
            raise ValueError(f"parameter label {label!r}: {error}") from None
        if member is None:
            return index, name
        return index, f"{group}.{member}.{name}" if group else f"{name}.{member}"

    def with_parameters(self, values):
        """The decay chain with parameters changed: ``{label: value}``, labelled
        as parameter_table labels them (``"0.members.2.decay"``,
        ``"1.retardation.2"``); every value checked as the records check it."""
        return self._with_named([(*self._parameter_of(label), value)
                                 for label, value in dict(values).items()])

    def _with_named(self, changes):
        """The decay chain with ``(record index, name, value)`` changes, names
        as parameter_table writes them."""
        records = list(self.records)
        for index, name, value in changes:
            record, parts = records[index], name.split(".")
            if isinstance(record, DecayChainSource) and parts[0] == "members":
                members = list(record.members)
                member = int(parts[1])
                fields = {key: getattr(members[member], key)
                          for key in ("name",) + tuple(_MEMBER_PARAMETERS)}
                members[member] = Member(**{**fields, parts[2]: value})
                records[index] = DecayChainSource(members=members, start=record.start,
                                                  amplitude=record.amplitude)
            elif isinstance(record, DecayChainSource):
                fields = {"members": record.members, "start": record.start,
                          "amplitude": record.amplitude}
                records[index] = DecayChainSource(**{**fields, name: value})
            elif isinstance(record, DecayChainDispersive):
                fields = {key: getattr(record, key) for key in _parameters(_LEG)}
                if parts[0] == "retardation":
                    retardation = list(record.retardation)
                    retardation[int(parts[1])] = value
                    fields["retardation"] = retardation
                else:
                    fields[name] = value
                records[index] = DecayChainDispersive(**fields)
            else:
                records[index] = Divisor(divisor=value)
        return DecayChain(records, name=self.name)

    @classmethod
    def from_json(cls, records, *, name=None, origin="chain"):
        """The decay chain of a chain file's records (parsed JSON objects: its
        "decay-chain-source" first, then "dispersive" legs with one
        retardation per member, and "divisor"s); ``origin`` prefixes every
        message."""
        built = []
        for index, item in enumerate(records):
            where = f"{origin}: record {index}"
            if not isinstance(item, dict) or not isinstance(item.get("kind"), str):
                raise ValueError(f'{where} must be an object with a "kind"')
            kind = item["kind"]
            values = {key: value for key, value in item.items() if key not in ("kind", "note")}
            where = f"{where} ({kind})"
            try:
                if kind == _SOURCE["name"]:
                    built.append(DecayChainSource(**values))
                elif kind == "dispersive":
                    if "decay" in values:
                        raise ValueError('a leg of a decay chain takes no "decay": each member '
                                         "decays with its own decay constant")
                    _unknown("a decay chain's leg", values, list(_parameters(_LEG)))
                    built.append(DecayChainDispersive(**values))
                elif kind == "divisor":
                    built.append(Divisor(**values))
                else:
                    raise ValueError("a decay chain holds its decay-chain source, dispersive legs "
                                     "(one retardation per member) and divisors only")
            except (TypeError, ValueError) as error:
                raise ValueError(f"{where}: {error}") from None
        try:
            return cls(built, name=name)
        except (TypeError, ValueError) as error:
            raise ValueError(f"{origin}: {error}") from None

    def to_json(self):
        chain = [record.to_json() for record in self.records]
        return {"name": self.name, "chain": chain} if self.name else chain

    def __len__(self):
        return len(self.records)

    def __repr__(self):
        name = f", name={self.name!r}" if self.name else ""
        return f"DecayChain({list(self.records)!r}{name})"


class DecayEvaluation:
    """Every member's values and errors, shaped (members,) + the times'
    shape; ``member_names``, ``status`` (0, or the number of member values
    whose estimate missed the tolerance), ``times``, ``chain``, ``tolerance``."""

    __slots__ = ("values", "errors", "status", "chain", "tolerance", "times", "derivatives")

    def __init__(self, values, errors, status, chain, tolerance, times, derivatives=None):
        self.values, self.errors, self.status = values, errors, status
        self.chain, self.tolerance, self.times = chain, tolerance, times
        # With gradient=True: an xarray.Dataset of ``gradient`` and
        # ``gradient_error`` over (member, time, parameter), the parameter
        # labelled as parameter_table labels it, then "time" for d/dt.
        self.derivatives = derivatives

    @property
    def member_names(self):
        return self.chain.member_names

    @property
    def message(self):
        return _engine.status_message(self.status)

    def __iter__(self):
        return iter((self.values, self.errors))

    def member(self, name):
        """(values, errors) of the member of that name."""
        index = self.member_names.index(name)
        return self.values[index], self.errors[index]

    def to_xarray(self):
        """An xarray Dataset of ``value`` and ``error`` over (member, time)."""
        import xarray as xr
        coords = {"member": list(self.member_names), "time": np.atleast_1d(self.times)}
        shape = (len(self.member_names), np.size(self.times))
        return xr.Dataset({"value": (("member", "time"), np.reshape(self.values, shape)),
                           "error": (("member", "time"), np.reshape(self.errors, shape))},
                          coords=coords, attrs={"status": self.status, "tolerance": self.tolerance})

    def to_dataframe(self):
        """A pandas DataFrame with columns member, time, value, error."""
        return self.to_xarray().to_dataframe().reset_index()

    def __repr__(self):
        label = f" of {self.chain.name!r}" if self.chain.name else ""
        return (f"<DecayEvaluation{label}: {len(self.member_names)} members at "
                f"{np.size(self.times)} times, status {self.status}, {self.message}>")


def _derivatives(chain, times, gradients, gradient_errors, slopes, slope_errors):
    import xarray as xr
    table = chain.parameter_table()
    elements = [row[3] for row in table]
    labels = [row[0] for row in table] + ["time"]
    gradient = np.concatenate([gradients[:, :, elements], slopes[:, :, None]], axis=2)
    gradient_error = np.concatenate([gradient_errors[:, :, elements], slope_errors[:, :, None]],
                                    axis=2)
    dims = ("member", "time", "parameter")
    coords = {"member": list(chain.member_names), "time": np.atleast_1d(times),
              "parameter": labels,
              "record": ("parameter", [row[1] for row in table] + [-1]),
              "element": ("parameter", elements + [-1])}
    return xr.Dataset({"gradient": (dims, gradient), "gradient_error": (dims, gradient_error)},
                      coords=coords)


def evaluate_decay_chain(chain, times, tolerance=None, gradient=False):
    """Every member of ``chain`` at ``times`` (velk.evaluate calls it for a
    DecayChain), with ``gradient=True`` every member's derivatives too."""
    from .evaluate import DEFAULT_TOLERANCE, engine_tolerance, time_array
    engine_tol = 0.0 if tolerance is None else engine_tolerance(tolerance)
    label = f"decay chain {chain.name!r}" if chain.name else "the decay chain"
    derivatives = None
    if gradient:
        (values, errors, gradients, gradient_errors, slopes, slope_errors, status,
         times) = _engine.evaluate_decay_chain_gradient(chain.path_list,
                                                        np.atleast_1d(time_array(times)), engine_tol)
        if status >= 0:
            derivatives = _derivatives(chain, times, gradients, gradient_errors, slopes,
                                       slope_errors)
    else:
        values, errors, status, times = _engine.evaluate_decay_chain(chain.path_list,
                                                                     time_array(times), engine_tol)
    if status < 0:
        raise EngineError(status, f"{label}: ")
    asked = engine_tol or DEFAULT_TOLERANCE
    if status > 0:
        for name, v, e in zip(chain.member_names, values, errors):
            missed = int(np.count_nonzero(missed_tolerance(v, e, asked)))
            if missed:
                warnings.warn(curve_warning(f"{label}, member {name!r}", v, e, missed, times, asked),
                              stacklevel=3)
    return DecayEvaluation(values, errors, status, chain, asked, times, derivatives)


def evaluate_decay_chain_batch(chains, times, tolerance=None, threads=0, on_error="raise"):
    """Decay chains that share their members' names, every one at ``times``
    (velk.evaluate_batch calls it for a list of DecayChains): ``(values,
    errors)``, xarray DataArrays over (realisation, member, time) with the
    ``status`` coordinate per realisation; the chains are evaluated on
    ``threads`` threads (0: one per core this process may run on)."""
    import os
    from concurrent.futures import ThreadPoolExecutor

    import xarray as xr

    from .evaluate import DEFAULT_TOLERANCE, engine_tolerance, time_array
    chains = list(chains)
    names = chains[0].member_names
    for index, chain in enumerate(chains):
        if chain.member_names != names:
            raise ValueError(f"realisation {index}: its members {list(chain.member_names)} are not "
                             f"those of realisation 0, {list(names)}")
    engine_tol = 0.0 if tolerance is None else engine_tolerance(tolerance)
    times = np.atleast_1d(time_array(times))
    workers = threads or len(os.sched_getaffinity(0))

    def one(chain):
        return _engine.evaluate_decay_chain(chain.path_list, times, engine_tol)

    with ThreadPoolExecutor(max_workers=max(1, min(workers, len(chains)))) as pool:
        results = list(pool.map(one, chains))
    shape = (len(chains), len(names), times.size)
    values, errors = np.full(shape, np.nan), np.full(shape, np.nan)
    status = np.zeros(len(chains), dtype=np.int32)
    for index, (v, e, s, _) in enumerate(results):
        status[index] = s
        if s < 0:
            if on_error == "raise":
                raise EngineError(s, f"realisation {index}: ")
            continue
        values[index], errors[index] = v, e
    asked = engine_tol or DEFAULT_TOLERANCE
    if (status > 0).any():
        shortfalls = np.flatnonzero(status > 0)
        warnings.warn(f"{shortfalls.size} of {len(chains)} realisations have member values that "
                      f"missed the tolerance {asked:g} (realisations {shortfalls[:10].tolist()}); "
                      "see the errors and the status coordinate", stacklevel=3)
    coords = {"realisation": np.arange(len(chains)), "member": list(names), "time": times,
              "status": ("realisation", status)}
    dims = ("realisation", "member", "time")
    return (xr.DataArray(values, dims=dims, coords=coords, name="value",
                         attrs={"tolerance": asked}),
            xr.DataArray(errors, dims=dims, coords=coords, name="error",
                         attrs={"tolerance": asked}))
