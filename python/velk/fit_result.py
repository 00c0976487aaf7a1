"""What velk.fit returns: the estimates with their standard errors and
intervals, the correlation matrix, the residuals, the goodness of fit and
how the solver ended.

A parameter that is not identifiable, and every parameter of a fit that did
not converge, has NaN for its standard error, interval and correlations
(None in ``to_dict``); the estimates of a fit that did not converge are the
solver's last iterate.
"""
from __future__ import annotations

import copy
import math
from dataclasses import dataclass

import numpy as np

from .fit_chain import with_values


@dataclass(frozen=True)
class FitParameter:
    """One fitted parameter: ``label`` (``"1.velocity"``), ``record`` (its
    index from 0), ``name``, ``estimate``, ``std_error``, ``interval`` (at the
    fit's confidence, taken in the logarithm for a log parameter), the
    ``initial`` value and the bounds, whether it is ``identifiable`` and
    whether the solution sits ``at_bound``."""

    label: str
    record: int
    name: str
    estimate: float
    std_error: float
    interval: tuple
    initial: float
    low: float
    high: float
    log: bool
    identifiable: bool
    at_bound: bool


def _number(value):
    """A number of the report: NaN for null."""
    return float("nan") if value is None else float(value)


def _array(values):
    return np.array([_number(v) for v in values], dtype=float)


class FitResult:
    """The result of velk.fit: the report ``document`` (fitting/fit_report.h
    in the project: the JSON of ``velk fit --format json``, returned by
    ``to_dict()``), read into numbers and arrays, NaN where it has null."""

    def __init__(self, document, data, fit_chain):
        self._document = document
        self.parameters = [FitParameter(
            label=p["label"], record=p["record"], name=p["name"], estimate=float(p["estimate"]),
            std_error=_number(p["std_error"]),
            interval=tuple(map(float, p["interval"])) if p["interval"] else (np.nan, np.nan),
            initial=float(p["initial"]), low=float(p["low"]),
            high=np.inf if p["high"] is None else float(p["high"]), log=p["log"],
            identifiable=p["identifiable"], at_bound=p["at_bound"])
            for p in document["parameters"]]
        self.correlation = np.array([_array(row) for row in document["correlation"]])
        self.converged = document["converged"]
        self.reason = document["reason"]
        self.iterations = document["iterations"]
        self.evaluations = document["evaluations"]      # calls of the engine
        self.engine_status = document["engine_status"]
        self.data = data
        residuals = document["residuals"]
        self.fitted = np.array([r["fit"] for r in residuals], dtype=float)   # the model at the data
        # A decay chain's: the member (its name) each point measures, else None.
        self.members = (tuple(r["member"] for r in residuals)
                        if residuals and "member" in residuals[0] else None)
        self.residuals = np.array([r["residual"] for r in residuals], dtype=float)  # value - model
        weights = 1.0 / data.sigma if data.sigma is not None else 1.0
        self.weighted_residuals = self.residuals * weights   # (value - model) / sigma
        goodness = document["goodness_of_fit"]
        self.chi_square, self.dof = goodness["chi_square"], goodness["degrees_of_freedom"]
        self.reduced_chi_square = goodness["reduced_chi_square"]
        self.r_squared = _number(goodness["r_squared"])
        self.chi_square_p = goodness["p_value"]   # only with sigma, else None
        self.weighted = document["data"]["weighted"]
        self.chain = with_values(fit_chain.chain, {p: e.estimate for p, e in
                                                   zip(fit_chain.free, self.parameters)})
        self.confidence = document["confidence"]

    @property
    def labels(self):
        return [p.label for p in self.parameters]

    @property
    def estimates(self):
        """``{label: estimate}``."""
        return {p.label: p.estimate for p in self.parameters}

    @property
    def std_errors(self):
        return {p.label: p.std_error for p in self.parameters}

    @property
    def not_identifiable(self):
        """Labels of the parameters the data cannot tell apart."""
        return [p.label for p in self.parameters if not p.identifiable]

    @property
    def last_iterate(self):
        """The solver's last point when it did not converge, else None."""
        return None if self.converged else self.estimates

    def correlation_frame(self):
        """The correlation matrix as a labelled pandas DataFrame."""
        import pandas as pd
        return pd.DataFrame(self.correlation, index=self.labels, columns=self.labels)

    def to_dataframe(self):
        """One row per parameter."""
        import pandas as pd
        rows = [{"label": p.label, "record": p.record, "name": p.name, "estimate": p.estimate,
                 "std_error": p.std_error, "low": p.interval[0], "high": p.interval[1],
                 "identifiable": p.identifiable, "at_bound": p.at_bound}
                for p in self.parameters]
        return pd.DataFrame(rows).set_index("label")

    def to_dict(self):
        """The report as ``velk fit --format json`` writes it: plain numbers,
        lists and None (for numbers that do not exist and an infinite bound)."""
        return copy.deepcopy(self._document)

    def plot(self, path=None, **options):
        """Data, fitted curve and residuals (see velk.fit_plot.plot_fit);
        writes ``path`` when given and returns the matplotlib Figure."""
        from .fit_plot import plot_fit
        return plot_fit(self, path, **options)

    def __repr__(self):
        name = f" of {self.chain.name!r}" if self.chain.name else ""
        state = "converged" if self.converged else "NOT CONVERGED"
        lines = [f"<FitResult{name}: {state} ({self.reason}) after {self.iterations} iterations; "
                 f"{len(self.data)} points, {len(self.parameters)} free parameters"]
        width = max(12, *(len(p.label) for p in self.parameters))
        level = f"{100 * self.confidence:g} % interval"
        lines.append(f"  {'parameter':<{width}}  {'estimate':>12}  {'std error':>10}  {level}")
        for p in self.parameters:
            if math.isfinite(p.std_error):
                error = f"{p.std_error:10.4g}"
                interval = f"[{p.interval[0]:.6g}, {p.interval[1]:.6g}]"
            else:
                error = f"{'-':>10}"
                interval = "not identifiable" if not p.identifiable else "-"
            flag = "  (at a bound)" if p.at_bound else ""
            lines.append(f"  {p.label:<{width}}  {p.estimate:12.6g}  {error}  {interval}{flag}")
        fit = f"  chi-square {self.chi_square:.6g} on {self.dof} degrees of freedom (reduced " \
              f"{self.reduced_chi_square:.4g}"
        if self.chi_square_p is not None:
            fit += f", p = {self.chi_square_p:.3g}"
        elif not self.weighted:
            fit += "; no sigma: standard errors scaled by the residual variance"
        lines.append(fit + f"), R\u00b2 {self.r_squared:.6g}")
        if self.not_identifiable:
            lines.append(f"  not identifiable: {', '.join(self.not_identifiable)} (the data "
                         "cannot tell them apart: they determine only a combination, or "
                         "nothing, of them)")
        if self.engine_status > 0:
            lines.append(f"  some values missed the engine's tolerance during the fit (up to "
                         f"{self.engine_status} times in one call)")
        if not self.converged:
            lines.append("  the estimates are the solver's last iterate")
        return "\n".join(lines) + ">"
