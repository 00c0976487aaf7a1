"""What velk.fit returns: the estimates with their standard errors and
intervals, the correlation matrix, the residuals, the goodness of fit and
how the solver ended.

A parameter that is not identifiable, and every parameter of a fit that did
not converge, has NaN for its standard error, interval and correlations
(None in ``to_dict``); the estimates of a fit that did not converge are the
solver's last iterate.
"""
from __future__ import annotations

import math
from dataclasses import dataclass

import numpy as np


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


def _json_number(value):
    if value is None:
        return None
    value = float(value)
    return value if math.isfinite(value) else None


class FitResult:
    """The result of velk.fit; see the attributes set in the constructor."""

    def __init__(self, *, parameters, correlation, covariance_solver, converged, reason,
                 solver_status, nfev, njev, engine_calls, engine_status, data, fitted,
                 residuals, weighted_residuals, chi_square, dof, reduced_chi_square,
                 r_squared, chi_square_p, weighted, chain, confidence):
        self.parameters = list(parameters)
        self.correlation = correlation
        self.covariance_solver = covariance_solver   # in the solver's (log) space
        self.converged = converged
        self.reason = reason
        self.solver_status = solver_status
        self.nfev, self.njev = nfev, njev
        self.engine_calls, self.engine_status = engine_calls, engine_status
        self.data = data
        self.fitted = fitted                  # the model at the data times
        self.residuals = residuals            # value - model
        self.weighted_residuals = weighted_residuals   # (value - model) / sigma
        self.chi_square, self.dof = chi_square, dof
        self.reduced_chi_square = reduced_chi_square
        self.r_squared = r_squared
        self.chi_square_p = chi_square_p      # only with sigma
        self.weighted = weighted
        self.chain = chain                    # the chain at the estimates
        self.confidence = confidence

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
        """Plain numbers, lists and None (for NaN and infinity): JSON as it is."""
        parameters = [{
            "record": p.record, "name": p.name, "label": p.label,
            "estimate": _json_number(p.estimate), "std_error": _json_number(p.std_error),
            "interval": (None if not math.isfinite(p.interval[0])
                         else [_json_number(p.interval[0]), _json_number(p.interval[1])]),
            "initial": p.initial, "low": _json_number(p.low), "high": _json_number(p.high),
            "log": p.log, "identifiable": p.identifiable, "at_bound": p.at_bound,
        } for p in self.parameters]
        return {
            "parameters": parameters,
            "converged": self.converged,
            "reason": self.reason,
            "solver_status": self.solver_status,
            "last_iterate": self.last_iterate,
            "not_identifiable": self.not_identifiable,
            "correlation": {"parameters": self.labels,
                            "matrix": [[_json_number(c) for c in row]
                                       for row in np.asarray(self.correlation)]},
            "points": len(self.data), "dof": self.dof, "weighted": self.weighted,
            "chi_square": _json_number(self.chi_square),
            "reduced_chi_square": _json_number(self.reduced_chi_square),
            "chi_square_p": _json_number(self.chi_square_p),
            "r_squared": _json_number(self.r_squared),
            "confidence": self.confidence,
            "nfev": self.nfev, "njev": self.njev,
            "residuals": [float(r) for r in self.residuals],
        }

    def plot(self, path=None, **options):
        """Data, fitted curve and residuals (see velk.fit_plot.plot_fit);
        writes ``path`` when given and returns the matplotlib Figure."""
        from .fit_plot import plot_fit
        return plot_fit(self, path, **options)

    def __repr__(self):
        name = f" of {self.chain.name!r}" if self.chain.name else ""
        state = "converged" if self.converged else "NOT CONVERGED"
        lines = [f"<FitResult{name}: {state} ({self.reason}) after {self.nfev} evaluations; "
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
            lines.append(f"  some values missed the engine's tolerance during the fit (status "
                         f"up to {self.engine_status})")
        if not self.converged:
            lines.append("  the estimates are the solver's last iterate")
        return "\n".join(lines) + ">"
