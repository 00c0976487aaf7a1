"""velk.fit: parameters of a chain estimated from a measured breakthrough curve.

    result = velk.fit("measured.csv", "fit-leg.json")
    print(result); result.to_dict(); result.plot("fit.png")

The fit is the one of the velk tool's ``velk fit`` (the project's src/fitting,
through the compiled module): weighted least squares by GSL's trust-region
Levenberg-Marquardt solver, the bounds kept by a smooth change of variable,
with the accurate engine's derivatives as the Jacobian.  The residuals are
``(model - value) / sigma``, or ``model - value`` without sigma, when the
standard errors are scaled by the residual variance.  Parameters the data
cannot tell apart (directions of the Jacobian that are undetermined, such
as a leg's velocity and retardation, which enter only through their ratio)
are reported as not identifiable, with no standard errors; the others get
standard errors from the Jacobian at the solution, on the determined
directions only, and intervals taken in the logarithm for a log parameter.
The same data and chain give the same numbers as ``velk fit``, and
``to_dict()`` is the document ``velk fit --format json`` writes.

A decay chain (velk.DecayChain, or a chain file of one) is fitted to
observations of its members: the data's ``member`` column names the member
of each point, by its name or as ``CHAIN:MEMBER``; every member's points
are fitted together, and the model of a point is its member's output.
"""
from __future__ import annotations

import json
import numbers
from pathlib import Path

import numpy as np

from . import _engine
from .evaluate import engine_tolerance
from .decay_chain import DecayChain
from .fit_chain import fit_chain_of
from .fit_data import read_data
from .fit_result import FitResult
from .records import _suggestion

# The solver's defaults, as velk fit's.
MAX_ITERATIONS = 200
STEP_TOLERANCE = 1e-10
GRADIENT_TOLERANCE = 1e-10


def _whole(value, name):
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{name} must be a whole number, got {value!r}")
    return int(value)


def _number(value, name):
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a number, got {value!r}")
    return float(value)


def _member_indices(chain, data):
    """Each point's member, from 0 (a decay chain's), else []; refuses data
    and chain that do not go together."""
    if not isinstance(chain, DecayChain):
        if data.members is not None:
            raise ValueError(f"{data.source} has a member column, but the chain is not a decay "
                             "chain")
        return []
    if data.members is None:
        raise ValueError(f"{data.source}: the chain is a decay chain: each point names the member "
                         "it measures, in a 'member' column (its name, or CHAIN:MEMBER)")
    names = list(chain.member_names)
    lookup = {name: m for m, name in enumerate(names)}
    if chain.name:
        lookup.update({f"{chain.name}:{name}": m for m, name in enumerate(names)})
    indices = []
    for where, member in zip(data.where, data.members):
        if member not in lookup:
            bare = member.split(":", 1)[1] if chain.name and member.startswith(
                f"{chain.name}:") else member
            raise ValueError(f"{where}: the decay chain has no member {member!r}"
                             f"{_suggestion(bare, names)} (its members are {', '.join(names)})")
        indices.append(lookup[member])
    return indices


def fit(data, chain, *, free=None, sigma=None, tolerance=None, max_iterations=MAX_ITERATIONS,
        step_tolerance=STEP_TOLERANCE, gradient_tolerance=GRADIENT_TOLERANCE, confidence=0.95):
    """Estimates the free parameters of ``chain`` from ``data``.

    data       a CSV path (columns time, value, optional sigma), a DataFrame,
               a dict or a (times, values[, sigma]) tuple; see velk.fit_data
    chain      a fit chain file's path (free parameters written {"fit":
               initial, "low": a, "high": b, "log": true}), a parsed one, or
               a Chain with ``free={"1.velocity": {"low": 0.1, "high": 10}}``
    sigma      standard deviations, when the data hold none
    tolerance  the engine's relative tolerance (default 1e-12)
    max_iterations   iterations of the solver at most (velk fit --max-iterations);
               a fit that needs more is reported as not converged
    step_tolerance, gradient_tolerance   the relative step and the scaled
               gradient that end the iteration
    confidence the level of the intervals (default 95 %)

    Returns a FitResult."""
    fit_chain = fit_chain_of(chain, free)
    if not fit_chain.free:
        raise ValueError('the chain has no free parameter: write one as {"fit": initial, '
                         '"low": a, "high": b} in the chain file, or pass free={...}')
    fit_data = read_data(data, sigma=sigma)
    members = _member_indices(fit_chain.chain, fit_data)
    member_names = (list(fit_chain.chain.member_names)
                    if isinstance(fit_chain.chain, DecayChain) else [])
    free_parameters = fit_chain.free
    text = _engine.fit(
        np.asarray(fit_chain.chain.path_list, dtype=float),
        [(p.element, float(p.initial), float(p.low), float(p.high), bool(p.log))
         for p in free_parameters],
        fit_data.times, fit_data.values, fit_data.sigma,
        [p.label for p in free_parameters], [p.record for p in free_parameters],
        [p.name for p in free_parameters], members, member_names,
        chain_name=fit_chain.chain.name or "",
        chain_file=str(chain) if isinstance(chain, (str, Path)) else "",
        data_file=str(data) if isinstance(data, (str, Path)) else "",
        tolerance=engine_tolerance(tolerance),
        max_iterations=_whole(max_iterations, "max_iterations"),
        step_tolerance=_number(step_tolerance, "step_tolerance"),
        gradient_tolerance=_number(gradient_tolerance, "gradient_tolerance"),
        confidence=_number(confidence, "confidence"))
    return FitResult(json.loads(text), fit_data, fit_chain)
