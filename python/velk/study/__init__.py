"""Monte Carlo studies: a chain whose parameters follow distributions, run
for many realisations and summarised as the curves stream.

    import velk
    from velk.study import LogUniform, Uniform
    study = velk.Study(chain, {"1.velocity": LogUniform(low=0.5, high=2),
                               "1.dispersivity": Uniform(low=0.1, high=1)},
                       realisations=10000, times="log:1:1000:50", seed=7)
    result = velk.study(study)                   # or velk.study("study.json")
    result = velk.study(study, client=client)    # a dask.distributed Client

``velk.study`` is this module and can be called: ``velk.study(study,
client=None, block_size=None, output=None, threads=None, progress=None,
resume=False)`` returns an xarray.Dataset (see ``runner.run_study``).  From
a shell: ``python -m velk.study FILE [--scheduler ADDRESS] [-o out.nc]
[--plot band.png] [--resume]``.

A decay chain (velk.DecayChain) is studied member by member: its members'
parameters are labelled ``0.members.M.name`` and a leg's retardation of
member M ``R.retardation.M``, and the summaries, peaks and curves have a
``member`` dimension (see ``definition``).
"""
from __future__ import annotations

import sys
import types

from .definition import Correlation, Study
from .distributions import (DISTRIBUTIONS, Constant, Distribution, LogNormal, LogUniform,
                            Normal, Triangular, TruncatedNormal, Uniform)
from .runner import run_study
from .samplers import SAMPLERS
from .study_file import load_study
from .summaries import PERCENTILE_RELATIVE_ERROR

__all__ = [
    "Constant", "Correlation", "DISTRIBUTIONS", "Distribution", "LogNormal", "LogUniform",
    "Normal", "PERCENTILE_RELATIVE_ERROR", "SAMPLERS", "Study", "Triangular",
    "TruncatedNormal", "Uniform", "load_study", "plot_study", "run_study",
]


def plot_study(dataset, path=None, **options):
    """The percentile band with the median and the peak distribution (see
    ``velk.study.plot``)."""
    from .plot import plot_study as draw
    return draw(dataset, path, **options)


class _CallableModule(types.ModuleType):
    """``velk.study(...)`` runs a study; ``velk.study.Uniform`` and the rest
    are this module's names."""

    def __call__(self, study, client=None, **options):
        return run_study(study, client, **options)


sys.modules[__name__].__class__ = _CallableModule
