"""velk: how much of a decaying substance arrives, over time, at the end of a
chain of transport paths.

    import velk
    chain = velk.Chain([
        velk.FirstOrderSource(rate=0.1, inventory=2, amplitude=3),
        velk.Dispersive(velocity=1, dispersivity=0.5, decay=0.01, length=10),
        velk.Divisor(divisor=2)])
    values, errors = velk.evaluate(chain, [5, 10, 20])

``evaluate`` and ``evaluate_batch`` use the accurate engine (libvelk.so):
values to a requested relative accuracy with error estimates.
``velk.faithful`` calls the drop-in library (libvelk_eng.so) as it is.
"""
from . import faithful
from .batch import evaluate_batch, path_rows
from .chain import Chain
from .decay_chain import (DecayChain, DecayChainDispersive, DecayChainSource, DecayEvaluation,
                          Member)
from .errors import (AccuracyWarning, EngineError, EngineOverflowError, EngineResourceError,
                     status_message)
from .evaluate import DEFAULT_TOLERANCE, MINIMUM_TOLERANCE, Evaluation, evaluate
from .fit import FitResult, fit
from .load import chain_from_json, load
from .parameter_table import read_parameter_table
from .plot import plot
from .records import (Dispersive, Divisor, FirstOrderSource, MatrixDiffusion, MobileImmobile,
                      Record, SolubilityLimitedSource)
from .study import Study  # also binds velk.study, the study module, which can be called

__all__ = [
    "AccuracyWarning", "Chain", "DEFAULT_TOLERANCE", "DecayChain", "DecayChainDispersive",
    "DecayChainSource", "DecayEvaluation", "Dispersive", "Divisor", "EngineError",
    "EngineOverflowError", "EngineResourceError", "Evaluation", "FirstOrderSource",
    "MINIMUM_TOLERANCE", "MatrixDiffusion", "Member", "MobileImmobile", "Record",
    "SolubilityLimitedSource", "chain_from_json",
    "evaluate", "evaluate_batch", "faithful", "load", "path_rows", "plot",
    "read_parameter_table", "status_message",
]
