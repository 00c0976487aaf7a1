"""The plot of a fit: the data (with error bars when sigma is known), the
fitted chain's curve, and below it the residuals, weighted by sigma when it
is known; a decay chain's data and curve of each member in a colour of its
own.  Drawn on a matplotlib Figure of its own (no pyplot state), so it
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
    start, end = float(np.min(data.times)), float(np.max(data.times))
    if log_x and start > 0.0:
        grid = np.geomspace(start, end, points) if end > start else np.array([start])
    else:
        grid = np.linspace(start, end, points) if end > start else np.array([start])
    curves = np.atleast_2d(np.asarray(evaluate(result.chain, grid).values, dtype=float))
    shown, label = ((result.weighted_residuals, "(data \u2212 fit) / sigma")
                    if data.sigma is not None else (result.residuals, "data \u2212 fit"))
    # One series, or a decay chain's members each in a colour of their own.
    if result.members is None:
        series = [("", np.ones(len(data), dtype=bool), "0.35", "C3", "C0")]
    else:
        names = result.chain.member_names
        which = np.array([names.index(m) for m in result.members])
        series = [(f"{name}: ", which == m, f"C{m}", f"C{m}", f"C{m}")
                  for m, name in enumerate(names)]
    bottom.axhline(0.0, color="0.5", linewidth=0.8)
    for (name, points, colour, line, residual), curve in zip(series, curves):
        if data.sigma is not None:
            top.errorbar(data.times[points], data.values[points], yerr=data.sigma[points],
                         fmt="o", markersize=3, elinewidth=0.8, color=colour,
                         label=f"{name}data (\u00b1 sigma)", zorder=1)
        else:
            top.plot(data.times[points], data.values[points], "o", markersize=3, color=colour,
                     label=f"{name}data", zorder=1)
        if log_y:
            curve = np.where(curve > 0.0, curve, np.nan)
        top.plot(grid, curve, color=line, linewidth=1.6, label=f"{name}fit", zorder=2)
        bottom.plot(data.times[points], shown[points], "o", markersize=3, color=residual)
    top.set_ylabel(_unit("output", value_unit))
    top.legend(loc="best")
    if log_y:
        top.set_yscale("log")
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
