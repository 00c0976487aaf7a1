"""What the package raises and warns: the accurate engine's negative statuses
as EngineError (with the engine's own words), and an AccuracyWarning naming
the times whose values missed the requested accuracy."""
from __future__ import annotations

import numpy as np

from . import _engine

# The finest relative tolerance the engine works to; a finer one is worked
# to this, and the times that miss the finer one count in the status.
MINIMUM_TOLERANCE = _engine.MINIMUM_TOLERANCE
# The accurate engine returns a value below this as 0; such a 0 counts as
# within the tolerance when its error is below the limit too.
UNDERFLOW_LIMIT = 1e-300
# Times named one by one in a warning (and realisations, in a batch's); the
# rest are counted.
NAMED_IN_WARNING = 10


class EngineError(ValueError):
    """The accurate engine refused a chain or an argument; ``status`` is its
    negative status (VELK_ERROR_* of velk.h).  A status of its own kind gives
    the subclass that says so: EngineOverflowError, EngineResourceError."""

    def __new__(cls, status, context=""):
        if cls is EngineError:
            cls = _ERROR_KINDS.get(int(status), EngineError)
        return super().__new__(cls, status, context)

    def __init__(self, status, context=""):
        self.status = int(status)
        self.context = context
        message = _engine.status_message(self.status)
        super().__init__(f"{context}{message} (status {self.status})")

    def __reduce__(self):
        # Rebuilt from the status, as Dask sends a worker's error back.
        return EngineError, (self.status, self.context)


class EngineOverflowError(EngineError, OverflowError):
    """A value, or a quantity on the way to it, is beyond the range of
    doubles."""


class EngineResourceError(EngineError, MemoryError):
    """Memory or threads ran out during the call."""


_ERROR_KINDS = {
    _engine.ERROR_OVERFLOW: EngineOverflowError,
    _engine.ERROR_NOT_REPRESENTABLE: EngineOverflowError,
    _engine.ERROR_OUT_OF_RESOURCES: EngineResourceError,
}


class AccuracyWarning(UserWarning):
    """Some values are less accurate than the tolerance asks; their error
    estimates say by how much.  ``missed`` is a boolean array shaped as the
    values, True where the value is one the engine's status counts."""

    def __init__(self, message, missed=None):
        super().__init__(message)
        self.missed = missed


def status_message(status):
    """The accurate engine's description of a status."""
    return _engine.status_message(int(status))


def missed_tolerance(values, errors, tolerance):
    """True where the engine's status counts a value: its error above
    ``tolerance`` times the value, or, for a value returned as 0, above the
    underflow limit (the engine's own rule; NaN counts)."""
    values = np.asarray(values)
    errors = np.asarray(errors)
    with np.errstate(invalid="ignore"):
        within = np.where(values == 0.0, errors <= UNDERFLOW_LIMIT, errors <= tolerance * values)
    return ~within


def _listed(items, noun):
    """"time 5.0", "times 1.0, 2.0 and 3 more"."""
    items = list(items)
    named = ", ".join(items[:NAMED_IN_WARNING])
    rest = len(items) - NAMED_IN_WARNING
    plural = noun + ("s" if len(items) != 1 else "")
    return f"{plural} {named}" + (f" and {rest} more" if rest > 0 else "")


def _time_texts(times):
    return [repr(float(t)) for t in np.atleast_1d(times)]


def _tolerance_text(tolerance):
    if tolerance < MINIMUM_TOLERANCE:
        return f"{tolerance:g} (finer than the engine's finest, {MINIMUM_TOLERANCE:g})"
    return f"{tolerance:g}"


def curve_warning(label, values, errors, status, times, tolerance):
    """The warning of one chain's values, of which ``status`` missed."""
    missed = missed_tolerance(values, errors, tolerance)
    at = _listed(_time_texts(np.atleast_1d(times)[np.atleast_1d(missed)]), "time")
    return AccuracyWarning(f"{label}: {status} of {np.size(values)} values missed the tolerance "
                           f"{_tolerance_text(tolerance)}, at {at}; see their errors", missed)


def batch_warning(values, errors, row_status, times, realisations, tolerance):
    """The warning of a batch, naming each realisation that missed with its
    times."""
    missed = missed_tolerance(values, errors, tolerance) & (row_status > 0)[:, np.newaxis]
    rows = np.flatnonzero(row_status > 0)
    parts = [f"realisation {realisations[row]!r} at "
             f"{_listed(_time_texts(times[missed[row]]), 'time')}"
             for row in rows[:NAMED_IN_WARNING]]
    rest = rows.size - NAMED_IN_WARNING
    more = f"; and {rest} more realisations" if rest > 0 else ""
    return AccuracyWarning(
        f"{rows.size} of {row_status.size} realisations have values that missed the tolerance "
        f"{_tolerance_text(tolerance)}: {'; '.join(parts)}{more}; see the errors and the status coordinate",
        missed)
