"""A study's per-realisation variables held in memory (a study without an
output file returns them in its dataset)."""
from __future__ import annotations

import numpy as np

from .fields import dimension_sizes, field_shape, flat_columns, study_fields


class MemoryRows:
    """One array per variable of ``fields`` (default: all the study's);
    blocks write their rows."""

    def __init__(self, study, fields=None):
        sizes = dimension_sizes(study)
        self.fields = study_fields(study) if fields is None else tuple(fields)
        self.arrays = {field.name: np.empty(field_shape(field, sizes), dtype=field.dtype)
                       for field in self.fields}

    def write(self, start, rows):
        for name, block in rows.items():
            self.arrays[name][start:start + block.shape[0]] = block

    def columns(self, name, first=None, last=None, count=None):
        """Variable ``name`` of the first ``count`` realisations (all by
        default), its columns first..last-1 when it has them."""
        array = self.arrays[name]
        return array[:count] if array.ndim == 1 else flat_columns(array, first, last, count)

    def variables(self):
        """(coordinates, data variables) for an xarray.Dataset."""
        coords, data = {}, {}
        for field in self.fields:
            (coords if field.coordinate else data)[field.name] = \
                (field.dims, self.arrays[field.name], field.attrs)
        return coords, data
