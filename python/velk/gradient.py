"""Derivatives of a chain's values: ``velk.evaluate(chain, times, gradient=True)``.

The accurate engine differentiates the chain's transfer function and inverts
the derivatives on the value's own contour nodes, so every derivative comes
with an error estimate.  The result unpacks as ``values, errors,
derivatives``; ``derivatives`` is an ``xarray.Dataset`` with

* ``gradient`` and ``gradient_error`` over (``time``, ``parameter``), and
  ``value`` and ``error`` over ``time``;
* the ``parameter`` coordinate labelled ``<record index>.<parameter name>``,
  records counted from 0 as they stand in the chain file (``"1.dispersivity"``;
  ``"0.capacity.2"`` for a capacity factor), then ``"time"`` for d/dt; the
  coordinates ``record`` (-1 for time), ``name`` and ``element`` (the
  parameter's element of the path list, -1 for time) along it.
"""
from __future__ import annotations

import warnings

import numpy as np

from . import _engine
from .chain import Chain, chain_of
from .errors import EngineError, curve_warning
from .evaluate import DEFAULT_TOLERANCE, Evaluation, engine_tolerance, time_array

TIME = "time"


def parameter_table(chain):
    """Every parameter of the chain: a list of ``(label, record index, name,
    element)``, records counted from 0; a capacity gives one entry per
    factor, ``capacity.0`` to ``capacity.2``, counted from 0 too."""
    table = []
    for index, (record, start) in enumerate(zip(chain.records, chain._starts)):
        element = start + 2
        for parameter in record.parameters:
            if parameter.width == 1:
                table.append((f"{index}.{parameter.name}", index, parameter.name, element))
            else:
                for factor in range(parameter.width):
                    name = f"{parameter.name}.{factor}"
                    table.append((f"{index}.{name}", index, name, element + factor))
            element += parameter.width
    return table


class GradientEvaluation(Evaluation):
    """velk.evaluate's result with ``gradient=True``: an Evaluation that also
    holds ``derivatives`` (an xarray.Dataset) and unpacks as ``values,
    errors, derivatives``."""

    __slots__ = ("derivatives",)

    def __init__(self, values, errors, status, chain, tolerance, times, derivatives):
        super().__init__(values, errors, status, chain, tolerance, times)
        self.derivatives = derivatives

    @property
    def gradient(self):
        """The derivatives, a DataArray over (time, parameter)."""
        return self.derivatives["gradient"]

    @property
    def gradient_error(self):
        """Their absolute error estimates."""
        return self.derivatives["gradient_error"]

    def __iter__(self):
        return iter((self.values, self.errors, self.derivatives))

    def __len__(self):
        return 3

    def __getitem__(self, index):
        return (self.values, self.errors, self.derivatives)[index]

    def __repr__(self):
        return super().__repr__()[:-1] + f", {self.derivatives.sizes['parameter']} derivatives>"


def engine_gradient(path_list, times, tolerance):
    """The engine's call as it stands: (values, errors, gradients over the
    path list's elements, their errors, d/dt, its errors, status, times)."""
    return _engine.evaluate_gradient(path_list, time_array(times), tolerance)


def evaluate_with_gradient(chain, times, tolerance=None, *, stacklevel=3):
    """velk.evaluate(chain, times, tolerance, gradient=True)."""
    if type(chain) is not Chain:
        chain = chain_of(chain)
    engine_tol = 0.0 if tolerance is None else engine_tolerance(tolerance)
    (values, errors, gradients, gradient_errors, slopes, slope_errors, status,
     times) = engine_gradient(chain._path_list, times, engine_tol)
    label = f"chain {chain.name!r}" if chain.name else "the chain"
    tolerance = engine_tol or DEFAULT_TOLERANCE
    if status < 0:
        raise EngineError(status, f"{label}: ")
    if status > 0:
        warnings.warn(curve_warning(label, values, errors, status, times, tolerance),
                      stacklevel=stacklevel)
    derivatives = _dataset(chain, times, values, errors, gradients, gradient_errors, slopes,
                           slope_errors, tolerance)
    return GradientEvaluation(values, errors, status, chain, tolerance, times, derivatives)


def _dataset(chain, times, values, errors, gradients, gradient_errors, slopes, slope_errors,
             tolerance):
    import xarray as xr
    table = parameter_table(chain)
    elements = np.array([row[3] for row in table], dtype=np.intp)
    gradient = np.concatenate([gradients[..., elements], slopes[..., np.newaxis]], axis=-1)
    gradient_error = np.concatenate([gradient_errors[..., elements],
                                     slope_errors[..., np.newaxis]], axis=-1)
    scalar = np.ndim(times) == 0
    dims = ("parameter",) if scalar else ("time", "parameter")
    coords = {
        "time": np.asarray(times, dtype=float),
        "parameter": [row[0] for row in table] + [TIME],
        "record": ("parameter", np.array([row[1] for row in table] + [-1])),
        "name": ("parameter", [row[2] for row in table] + [TIME]),
        "element": ("parameter", np.append(elements, -1)),
    }
    value_dims = () if scalar else ("time",)
    return xr.Dataset(
        {"gradient": (dims, gradient, {"long_name": "derivative of the output"}),
         "gradient_error": (dims, gradient_error,
                            {"long_name": "absolute error estimate of the derivative"}),
         "value": (value_dims, values, {"long_name": "output of the chain"}),
         "error": (value_dims, errors, {"long_name": "absolute error estimate"})},
        coords=coords, attrs={"tolerance": tolerance})
