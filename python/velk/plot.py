"""velk.plot: a breakthrough curve drawn with matplotlib.

``velk.plot(chain, times)`` evaluates the chain on the accurate engine (a
decay chain's members one curve each);
``velk.plot(result)`` draws a velk.evaluate result.  The error estimate is
drawn as a band around the curve only where it is visible: where it exceeds
``band_threshold`` of the curve's peak (linear output axis) or of the value
itself (logarithmic output axis).  Zeros are left out of a logarithmic
output axis.  Returns the matplotlib Axes.
"""
from __future__ import annotations

import numpy as np

from .chain import Chain, chain_of
from .decay_chain import DecayChain, DecayEvaluation
from .evaluate import Evaluation, evaluate

BAND_THRESHOLD = 1e-3  # an error band thinner than this share is invisible at screen scale


def _label(quantity, unit):
    return f"{quantity} ({unit})" if unit else quantity


def _curve(ax, times, values, errors, label, log_y, band, band_threshold, line_options):
    """One curve and, where it is visible, its error band; returns the line."""
    shown = values.copy()
    if log_y:
        shown[~(shown > 0.0)] = np.nan
    line, = ax.plot(times, shown, label=label, **line_options)
    if band:
        scale = np.abs(values) if log_y else np.nanmax(np.abs(values), initial=0.0)
        visible = errors > band_threshold * scale
        if np.any(visible):
            low = values - errors
            if log_y:
                low = np.where(low > 0.0, low, np.nan)
            ax.fill_between(times, low, values + errors, where=visible, color=line.get_color(),
                            alpha=0.25, linewidth=0, label="error estimate")
    return line


def plot(chain_or_result, times=None, *, ax=None, tolerance=None, log_x=False, log_y=False,
         time_unit=None, value_unit=None, label=None, title=None, band=True,
         band_threshold=BAND_THRESHOLD, **line_options):
    """Draws the output of a chain against time (a decay chain's members one
    curve each, labelled by their names); ``line_options`` go to
    ``Axes.plot``."""
    if isinstance(chain_or_result, (Evaluation, DecayEvaluation)):
        if times is not None:
            raise TypeError("times are given by the result; pass a chain to choose them")
        result = chain_or_result
    else:
        if times is None:
            raise TypeError("plot(chain, times): the times to evaluate the chain at are needed")
        chain = chain_or_result
        result = evaluate(chain if isinstance(chain, DecayChain) else chain_of(chain), times,
                          tolerance=tolerance)
    import matplotlib.pyplot as plt

    times = np.atleast_1d(np.asarray(result.times, dtype=float))
    if ax is None:
        _, ax = plt.subplots()
    chain = result.chain
    name = chain.name if isinstance(chain, (Chain, DecayChain)) else None
    lines = []
    if isinstance(result, DecayEvaluation):
        count = len(result.member_names)
        values = np.reshape(np.asarray(result.values, dtype=float), (count, times.size))
        errors = np.reshape(np.asarray(result.errors, dtype=float), (count, times.size))
        for member, v, e in zip(result.member_names, values, errors):
            lines.append(_curve(ax, times, v, e, member, log_y, band, band_threshold,
                                line_options))
    else:
        values = np.atleast_1d(result.values).astype(float)
        errors = np.atleast_1d(result.errors).astype(float)
        lines.append(_curve(ax, times, values, errors, label if label is not None else name,
                            log_y, band, band_threshold, line_options))
    if log_x:
        ax.set_xscale("log")
    if log_y:
        ax.set_yscale("log")
    ax.set_xlabel(_label("time", time_unit))
    ax.set_ylabel(_label("output", value_unit))
    if title is not None or name:
        ax.set_title(title if title is not None else name)
    if any(line.get_label() and not line.get_label().startswith("_") for line in lines):
        ax.legend()
    return ax
