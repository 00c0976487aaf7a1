"""velk.plot: a breakthrough curve drawn with matplotlib.

``velk.plot(chain, times)`` evaluates the chain on the accurate engine;
``velk.plot(result)`` draws a velk.evaluate result.  The error estimate is
drawn as a band around the curve only where it is visible: where it exceeds
``band_threshold`` of the curve's peak (linear output axis) or of the value
itself (logarithmic output axis).  Zeros are left out of a logarithmic
output axis.  Returns the matplotlib Axes.
"""
from __future__ import annotations

import numpy as np

from .chain import Chain, chain_of
from .evaluate import Evaluation, evaluate

BAND_THRESHOLD = 1e-3  # an error band thinner than this share is invisible at screen scale


def _label(quantity, unit):
    return f"{quantity} ({unit})" if unit else quantity


def plot(chain_or_result, times=None, *, ax=None, tolerance=None, log_x=False, log_y=False,
         time_unit=None, value_unit=None, label=None, title=None, band=True,
         band_threshold=BAND_THRESHOLD, **line_options):
    """Draws the output of a chain against time; ``line_options`` go to
    ``Axes.plot``."""
    if isinstance(chain_or_result, Evaluation):
        if times is not None:
            raise TypeError("times are given by the result; pass a chain to choose them")
        result = chain_or_result
    else:
        if times is None:
            raise TypeError("plot(chain, times): the times to evaluate the chain at are needed")
        result = evaluate(chain_of(chain_or_result), times, tolerance=tolerance)
    import matplotlib.pyplot as plt

    times = np.atleast_1d(np.asarray(result.times, dtype=float))
    values = np.atleast_1d(result.values).astype(float)
    errors = np.atleast_1d(result.errors).astype(float)
    if ax is None:
        _, ax = plt.subplots()
    chain = result.chain
    name = chain.name if isinstance(chain, Chain) else None
    shown = values.copy()
    if log_y:
        shown[~(shown > 0.0)] = np.nan
    line, = ax.plot(times, shown, label=label if label is not None else name, **line_options)

    if band:
        scale = np.abs(values) if log_y else np.nanmax(np.abs(values), initial=0.0)
        visible = errors > band_threshold * scale
        if np.any(visible):
            low = values - errors
            if log_y:
                low = np.where(low > 0.0, low, np.nan)
            ax.fill_between(times, low, values + errors, where=visible, color=line.get_color(),
                            alpha=0.25, linewidth=0, label="error estimate")
    if log_x:
        ax.set_xscale("log")
    if log_y:
        ax.set_yscale("log")
    ax.set_xlabel(_label("time", time_unit))
    ax.set_ylabel(_label("output", value_unit))
    if title is not None or name:
        ax.set_title(title if title is not None else name)
    if line.get_label() and not line.get_label().startswith("_"):
        ax.legend()
    return ax
