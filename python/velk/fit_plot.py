"""The plot of a fit: the data (with error bars when sigma is known), the
fitted chain's curve, and below it the residuals, weighted by sigma when it
is known.  Drawn on a matplotlib Figure of its own (no pyplot state), so it
works with any backend, Agg included."""
from __future__ import annotations

import numpy as np

from .evaluate import evaluate


def plot_fit(result, path=None, *, points=400, log_x=False, log_y=False, time_unit=None,
             value_unit=None, title=None, dpi=120):
    """Draws a FitResult; writes ``path`` when given; returns the Figure."""
    from matplotlib.figure import Figure

    data = result.data
    figure = Figure(figsize=(7.0, 6.0), layout="constrained")
    top, bottom = figure.subplots(2, 1, sharex=True, gridspec_kw={"height_ratios": (3, 1)})
    start, end = float(data.times[0]), float(data.times[-1])
    if log_x and start > 0.0:
        grid = np.geomspace(start, end, points) if end > start else np.array([start])
    else:
        grid = np.linspace(start, end, points) if end > start else np.array([start])
    curve = np.asarray(evaluate(result.chain, grid).values, dtype=float)
    if data.sigma is not None:
        top.errorbar(data.times, data.values, yerr=data.sigma, fmt="o", markersize=3,
                     elinewidth=0.8, color="0.35", label="data (\u00b1 sigma)", zorder=1)
        shown, label = result.weighted_residuals, "(data \u2212 fit) / sigma"
    else:
        top.plot(data.times, data.values, "o", markersize=3, color="0.35", label="data",
                 zorder=1)
        shown, label = result.residuals, "data \u2212 fit"
    if log_y:
        curve = np.where(curve > 0.0, curve, np.nan)
    top.plot(grid, curve, color="C3", linewidth=1.6, label="fit", zorder=2)
    top.set_ylabel(_unit("output", value_unit))
    top.legend(loc="best")
    if log_y:
        top.set_yscale("log")
    bottom.axhline(0.0, color="0.5", linewidth=0.8)
    bottom.plot(data.times, shown, "o", markersize=3, color="C0")
    bottom.set_ylabel(label)
    bottom.set_xlabel(_unit("time", time_unit))
    if log_x:
        bottom.set_xscale("log")
    if title is None:
        state = "" if result.converged else " (not converged)"
        title = (f"fit{state}: " + ", ".join(
            f"{p.label} = {p.estimate:.4g}" for p in result.parameters))
    top.set_title(title, fontsize="medium")
    if path is not None:
        figure.savefig(path, dpi=dpi)
    return figure


def _unit(quantity, unit):
    return f"{quantity} ({unit})" if unit else quantity
