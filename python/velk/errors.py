"""What the package raises and warns: the accurate engine's negative statuses
as EngineError (with the engine's own words), and a warning when some values
missed the requested accuracy."""
from __future__ import annotations

from . import _engine


class EngineError(ValueError):
    """The accurate engine refused a chain or an argument; ``status`` is its
    negative status (VELK_ERROR_* of velk.h)."""

    def __init__(self, status, context=""):
        self.status = int(status)
        message = _engine.status_message(self.status)
        super().__init__(f"{context}{message} (status {self.status})")


class AccuracyWarning(UserWarning):
    """Some values are less accurate than the tolerance asks; their error
    estimates say by how much."""


def status_message(status):
    """The accurate engine's description of a status."""
    return _engine.status_message(int(status))
