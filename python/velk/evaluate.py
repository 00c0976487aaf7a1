"""velk.evaluate: one chain at many times on the accurate engine.

The values come with their absolute error estimates and the engine's status,
in one result that unpacks as ``values, errors``::

    values, errors = velk.evaluate(chain, [1, 2, 5])
    result = velk.evaluate(chain, times); result.status, result.message

Times are a number or a 1-D array-like of finite, increasing numbers; the
values and errors have their shape.  A chain the engine cannot evaluate
raises EngineError with the engine's message; values that missed the
tolerance give a positive ``status`` and an AccuracyWarning that names their
times.
"""
from __future__ import annotations

import math
import warnings

import numpy as np

from . import _engine
from .arguments import number_array, real, shown
from .chain import Chain, chain_of
from .errors import MINIMUM_TOLERANCE, EngineError, curve_warning

DEFAULT_TOLERANCE = _engine.DEFAULT_TOLERANCE
TIMES_FORM = "a number or a 1-D array of numbers"


def engine_tolerance(tolerance):
    """The engine's tolerance argument: 0 (its default) for None."""
    if tolerance is None:
        return 0.0
    value = real(tolerance, "tolerance", "a number")
    if not (math.isfinite(value) and value > 0.0):
        raise ValueError(f"tolerance must be a positive finite number, got {shown(tolerance)}")
    return value


def time_array(times):
    """The times as the engine takes them: float64, of the times' shape."""
    return number_array(times, "times", TIMES_FORM)


class Evaluation:
    """The result of velk.evaluate: ``values``, ``errors`` (numpy arrays shaped
    as the times), ``status`` (0, or the number of times whose estimate
    missed the tolerance), ``times``, ``chain`` and ``tolerance``."""

    __slots__ = ("values", "errors", "status", "chain", "tolerance", "times")

    def __init__(self, values, errors, status, chain, tolerance, times):
        self.values = values
        self.errors = errors
        self.status = status
        self.chain = chain
        self.tolerance = tolerance
        self.times = times

    @property
    def message(self):
        return _engine.status_message(self.status)

    @property
    def ok(self):
        """True when every estimate is within the tolerance."""
        return self.status == 0

    def __iter__(self):
        return iter((self.values, self.errors))

    def __len__(self):
        return 2

    def __getitem__(self, index):
        return (self.values, self.errors)[index]

    def to_dataframe(self):
        """A pandas DataFrame with columns time, value, error."""
        import pandas as pd
        return pd.DataFrame({"time": np.atleast_1d(self.times),
                             "value": np.atleast_1d(self.values),
                             "error": np.atleast_1d(self.errors)})

    def __repr__(self):
        name = getattr(self.chain, "name", None)
        label = f" of {name!r}" if name else ""
        return (f"<Evaluation{label} at {np.size(self.values)} times, tolerance "
                f"{self.tolerance:g}: status {self.status}, {self.message}>")


def evaluate(chain, times, tolerance=None, *, gradient=False):
    """The output of ``chain`` (a Chain or a raw path list) at ``times``,
    with error estimates, to the relative ``tolerance`` (default 1e-12); for
    a DecayChain every member's (a DecayEvaluation).
    ``gradient=True`` adds the derivatives (see velk.gradient)."""
    from .decay_chain import DecayChain, evaluate_decay_chain
    if isinstance(chain, DecayChain):
        return evaluate_decay_chain(chain, times, tolerance, gradient=gradient)
    if gradient:
        from .gradient import evaluate_with_gradient
        return evaluate_with_gradient(chain, times, tolerance)
    if type(chain) is not Chain:
        chain = chain_of(chain)
    engine_tol = 0.0 if tolerance is None else engine_tolerance(tolerance)
    values, errors, status, times = _engine.evaluate(chain._path_list, time_array(times),
                                                     engine_tol)
    if status < 0:
        raise EngineError(status, f"{_label(chain)}: ")
    if status > 0:
        warnings.warn(curve_warning(_label(chain), values, errors, status, times,
                                    engine_tol or DEFAULT_TOLERANCE), stacklevel=2)
    return Evaluation(values, errors, status, chain, engine_tol or DEFAULT_TOLERANCE, times)


def _label(chain):
    return f"chain {chain.name!r}" if chain.name else "the chain"
