"""The per-realisation variables of a study's dataset, described once.

Each block of realisations fills its rows of these; they are written where
the study keeps them (memory, a NetCDF-4 file, or a Zarr store that each
block writes itself) and never merged, so the client need not hold them.
The summaries (mean, percentiles, sensitivities) are built from the blocks'
summary parts and, at the end, from these variables' columns.
"""
from __future__ import annotations

import dataclasses
from dataclasses import dataclass

import numpy as np


@dataclass(frozen=True)
class RealisationField:
    name: str
    dims: tuple                 # the dataset's dimensions, "realisation" first
    dtype: str
    attrs: dict
    curves: bool = False        # kept only with keep_curves
    coordinate: bool = False    # a coordinate of the dataset, not a data variable


FIELDS = (
    RealisationField("realisation", ("realisation",), "i8",
                     {"long_name": "realisation index"}, coordinate=True),
    RealisationField("samples", ("realisation", "parameter"), "f8",
                     {"long_name": "sampled parameter values"}),
    RealisationField("status", ("realisation",), "i4",
                     {"long_name": "engine status: 0, or how many times missed the tolerance"}),
    RealisationField("peak_value", ("realisation",), "f8",
                     {"long_name": "largest output of the realisation",
                      "method": "the grid's largest value, refined to the root of the engine's "
                                "time derivative between its neighbours"}),
    RealisationField("peak_time", ("realisation",), "f8",
                     {"long_name": "time of the largest output"}),
    RealisationField("value", ("realisation", "time"), "f8",
                     {"long_name": "output of the chain"}, curves=True),
    RealisationField("error", ("realisation", "time"), "f8",
                     {"long_name": "absolute error estimate of the value"}, curves=True),
)


# A decay chain's per-member variables: a "member" dimension after the
# realisation's.
PER_MEMBER = ("peak_value", "peak_time", "value", "error")


def study_fields(study):
    """The per-realisation variables a study's dataset holds."""
    fields = tuple(field for field in FIELDS if study.keep_curves or not field.curves)
    if not study.members:
        return fields
    return tuple(dataclasses.replace(field, dims=field.dims[:1] + ("member",) + field.dims[1:])
                 if field.name in PER_MEMBER else field for field in fields)


def dimension_sizes(study):
    sizes = {"realisation": study.realisations, "parameter": len(study.labels),
             "time": study.times.size}
    if study.members:
        sizes["member"] = len(study.members)
    return sizes


def flat_columns(variable, first, last, count=None):
    """Columns first..last-1 of a variable's rows (the first ``count``), its
    dimensions after the realisation's flattened in order: a decay chain's
    (member, time) pairs member-major, as the study's summaries count them."""
    if len(variable.shape) <= 2:
        return np.asarray(variable[:count, first:last])
    width = variable.shape[2]
    first = 0 if first is None else first
    last = variable.shape[1] * width if last is None else last
    parts = []
    for member in range(first // width, -(-last // width)):
        low, high = max(first - member * width, 0), min(last - member * width, width)
        parts.append(np.asarray(variable[:count, member, low:high]))
    return np.concatenate(parts, axis=1)


def field_shape(field, sizes):
    return tuple(sizes[dim] for dim in field.dims)


def bytes_per_realisation(study):
    """What one realisation's rows of every variable take."""
    sizes = dimension_sizes(study)
    return sum(np.dtype(field.dtype).itemsize * int(np.prod(field_shape(field, sizes)[1:]))
               for field in study_fields(study))
