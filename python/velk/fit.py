"""velk.fit: parameters of a chain estimated from a measured breakthrough curve.

    result = velk.fit("measured.csv", "fit-leg.json")
    print(result); result.to_dict(); result.plot("fit.png")

Weighted least squares (``scipy.optimize.least_squares``, trust-region
reflective within the bounds, log parameters in the logarithm of their
value) with the accurate engine's derivatives as the Jacobian.  The
residuals are ``(model - value) / sigma``, or ``model - value`` without
sigma, when the standard errors are scaled by the residual variance.
Parameters the data cannot tell apart (columns of the Jacobian that are
dependent to within ``rank_tolerance``, such as a leg's velocity and
retardation, which enter only through their ratio) are reported as not
identifiable, with no standard errors; the others get standard errors from
the Jacobian at the solution, on the well-determined directions only.
"""
from __future__ import annotations

import numpy as np

from .errors import EngineError
from .evaluate import engine_tolerance
from .fit_chain import fit_chain_of, with_values
from .fit_data import read_data
from .fit_result import FitParameter, FitResult
from .gradient import engine_gradient

RANK_TOLERANCE = 1e-7   # singular values below this share of the largest are zero
NULL_SHARE = 1e-4       # a parameter this much in a null direction is not identifiable


class _Model:
    """The chain's values and derivatives at the data times for a vector of
    free parameters in the solver's space; the last call is kept, since the
    solver asks for residuals and Jacobian at the same point."""

    def __init__(self, fit_chain, data, tolerance):
        self.free = fit_chain.free
        self.base = np.array(fit_chain.chain.path_list, dtype=float)
        self.elements = np.array([p.element for p in self.free], dtype=np.intp)
        self.log = np.array([p.log for p in self.free], dtype=bool)
        self.times, self.inverse = np.unique(data.times, return_inverse=True)
        self.values = data.values
        self.weights = 1.0 / data.sigma if data.sigma is not None else np.ones_like(data.values)
        self.tolerance = tolerance
        self.worst_status = 0
        self.calls = 0
        self._key = None

    def natural(self, x):
        return np.where(self.log, np.exp(x), x)

    def solver_space(self, p):
        return np.where(self.log, np.log(p), p)

    def _evaluate(self, x):
        key = x.tobytes()
        if key == self._key:
            return self._result
        p = self.natural(x)
        path = self.base.copy()
        path[self.elements] = p
        values, _, gradients, _, _, _, status, _ = engine_gradient(path, self.times,
                                                                   self.tolerance)
        self.calls += 1
        if status < 0:
            shown = ", ".join(f"{q.label} = {v:.6g}" for q, v in zip(self.free, p))
            raise EngineError(status, f"fit at {shown}: ")
        self.worst_status = max(self.worst_status, status)
        model = values[self.inverse]
        slopes = gradients[self.inverse][:, self.elements]
        self._key, self._result = key, (model, slopes, p)
        return self._result

    def residuals(self, x):
        model, _, _ = self._evaluate(x)
        return (model - self.values) * self.weights

    def jacobian(self, x):
        """d residual / d x, x in the solver's space."""
        _, slopes, p = self._evaluate(x)
        return slopes * self.weights[:, np.newaxis] * np.where(self.log, p, 1.0)


def fit(data, chain, *, free=None, sigma=None, tolerance=None, max_nfev=None, ftol=1e-10,
        xtol=1e-10, gtol=1e-10, x_scale="jac", rank_tolerance=RANK_TOLERANCE, confidence=0.95):
    """Estimates the free parameters of ``chain`` from ``data``.

    data       a CSV path (columns time, value, optional sigma), a DataFrame,
               a dict or a (times, values[, sigma]) tuple; see velk.fit_data
    chain      a fit chain file's path (free parameters written {"fit":
               initial, "low": a, "high": b, "log": true}), a parsed one, or
               a Chain with ``free={"1.velocity": {"low": 0.1, "high": 10}}``
    sigma      standard deviations, when the data hold none
    tolerance  the engine's relative tolerance (default 1e-12)
    max_nfev, ftol, xtol, gtol, x_scale   as for scipy.optimize.least_squares
    rank_tolerance  relative singular value below which a direction of the
               scaled Jacobian counts as undetermined by the data
    confidence the level of the intervals (default 95 %)

    Returns a FitResult."""
    from scipy.optimize import least_squares

    fit_chain = fit_chain_of(chain, free)
    if not fit_chain.free:
        raise ValueError('the chain has no free parameter: write one as {"fit": initial, '
                         '"low": a, "high": b} in the chain file, or pass free={...}')
    data = read_data(data, sigma=sigma)
    count = len(fit_chain.free)
    if len(data) <= count:
        raise ValueError(f"{len(data)} data points cannot determine {count} free parameters "
                         "with an error estimate; give more points than free parameters")
    if not (0.0 < confidence < 1.0):
        raise ValueError(f"confidence must lie between 0 and 1, got {confidence!r}")
    model = _Model(fit_chain, data, engine_tolerance(tolerance) if tolerance is not None else 0.0)
    with np.errstate(divide="ignore"):    # a log parameter's low of 0 is -infinity
        low = model.solver_space(np.array([p.low for p in fit_chain.free]))
        high = model.solver_space(np.array([p.high for p in fit_chain.free]))
        x0 = model.solver_space(np.array([p.initial for p in fit_chain.free]))
    solution = least_squares(model.residuals, x0, jac=model.jacobian, bounds=(low, high),
                             method="trf", x_scale=x_scale, max_nfev=max_nfev, ftol=ftol,
                             xtol=xtol, gtol=gtol)
    return _result(solution, model, fit_chain, data, rank_tolerance, confidence)


def _result(solution, model, fit_chain, data, rank_tolerance, confidence):
    from scipy import stats

    x = solution.x
    estimates = model.natural(x)
    residuals = model.residuals(x)
    fitted = model._evaluate(x)[0].copy()
    jacobian = model.jacobian(x)
    converged = bool(solution.status > 0)
    points = len(data)

    covariance, identifiable, rank = _covariance(jacobian, rank_tolerance)
    dof = points - rank
    chi_square = float(residuals @ residuals)
    variance = 1.0 if data.sigma is not None else chi_square / dof
    covariance = covariance * variance
    if not converged:
        covariance[:] = np.nan
    spread = np.sqrt(np.diag(covariance))
    if data.sigma is not None:
        quantile = stats.norm.ppf(0.5 + confidence / 2)
    else:
        quantile = stats.t.ppf(0.5 + confidence / 2, dof)
    with np.errstate(invalid="ignore"):
        correlation = covariance / np.outer(spread, spread)
    np.fill_diagonal(correlation, np.where(np.isfinite(spread), 1.0, np.nan))

    parameters = []
    for j, free in enumerate(fit_chain.free):
        s = spread[j]
        low, high = x[j] - quantile * s, x[j] + quantile * s
        interval = (np.exp(low), np.exp(high)) if free.log else (low, high)
        natural_error = s * estimates[j] if free.log else s
        parameters.append(FitParameter(
            label=free.label, record=free.record, name=free.name,
            estimate=float(estimates[j]), std_error=float(natural_error),
            interval=(float(interval[0]), float(interval[1])), initial=free.initial,
            low=free.low, high=free.high, log=free.log, identifiable=bool(identifiable[j]),
            at_bound=bool(solution.active_mask[j] != 0)))

    weights = model.weights ** 2
    mean = np.sum(weights * data.values) / np.sum(weights)
    total = float(np.sum(weights * (data.values - mean) ** 2))
    chain = with_values(fit_chain.chain, dict(zip(fit_chain.free, estimates)))
    return FitResult(
        parameters=parameters, correlation=correlation, covariance_solver=covariance,
        converged=converged, reason=str(solution.message), solver_status=int(solution.status),
        nfev=int(solution.nfev), njev=int(solution.njev or 0), engine_calls=model.calls,
        engine_status=model.worst_status, data=data, fitted=fitted,
        residuals=data.values - fitted, weighted_residuals=-residuals, chi_square=chi_square,
        dof=int(dof), reduced_chi_square=chi_square / dof if dof > 0 else np.nan,
        r_squared=1.0 - chi_square / total if total > 0 else np.nan,
        chi_square_p=float(stats.chi2.sf(chi_square, dof)) if data.sigma is not None else None,
        weighted=data.sigma is not None, chain=chain, confidence=confidence)


def _covariance(jacobian, rank_tolerance):
    """The unscaled covariance (J^T J)^-1 in the solver's space restricted
    to the directions the data determine, which parameters are identifiable
    (NaN rows and columns for the others) and the rank."""
    count = jacobian.shape[1]
    norms = np.linalg.norm(jacobian, axis=0)
    active = norms > 0.0
    identifiable = active.copy()
    covariance = np.full((count, count), np.nan)
    if not active.any():
        return covariance, identifiable, 0
    scaled = jacobian[:, active] / norms[active]
    _, singular, vt = np.linalg.svd(scaled, full_matrices=False)
    kept = singular > rank_tolerance * singular[0]
    null = vt[~kept]
    share = np.sum(null ** 2, axis=0)
    sub_identifiable = share <= NULL_SHARE
    identifiable[np.flatnonzero(active)] = sub_identifiable
    v = vt[kept].T / singular[kept]
    inner = (v @ v.T) / np.outer(norms[active], norms[active])
    index = np.flatnonzero(active)
    covariance[np.ix_(index, index)] = inner
    covariance[~identifiable, :] = np.nan
    covariance[:, ~identifiable] = np.nan
    return covariance, identifiable, int(kept.sum())
