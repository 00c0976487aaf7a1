"""The AccuracyWarning names every time that the engine's status counts: a
value whose error is above the tolerance times the value, and a value
returned as 0 whose error is above the underflow limit."""
import warnings

import numpy as np
import pytest

import c_reference
import velk
from velk.errors import batch_warning, curve_warning, missed_tolerance

# Where the engine's rule counts a value (hand-made cases, at tolerance 1e-12).
RULE = [
    ("within", 1.0, 1e-12, False),
    ("above the tolerance", 1.0, 2e-12, True),
    ("a tiny value, a tinier error still above", 1e-18, 1e-29, True),
    ("0 returned with an error above the underflow limit", 0.0, 1.7e-15, True),
    ("0 returned below the underflow limit", 0.0, 1e-310, False),
    ("0 exactly", 0.0, 0.0, False),
    ("NaN error", 1.0, float("nan"), True),
    ("NaN value", float("nan"), 0.0, True),
]


def test_the_engines_rule_for_a_value_that_missed():
    values, errors, expected = (np.array([row[i] for row in RULE]) for i in (1, 2, 3))
    missed = missed_tolerance(values, errors, 1e-12)
    assert dict(zip([row[0] for row in RULE], missed)) == dict(zip([row[0] for row in RULE],
                                                                    expected))


def test_the_warning_names_values_returned_as_0():
    times = np.array([300.0, 355.0, 370.0, 394.0])
    values = np.array([2e-10, 0.0, 3e-20, 0.0])
    errors = np.array([1e-23, 1.7e-15, 1e-30, 1e-320])
    warning = curve_warning("chain 'steep'", values, errors, 2, times, 1e-12)
    assert str(warning) == ("chain 'steep': 2 of 4 values missed the tolerance 1e-12, at times "
                            "355.0, 370.0; see their errors")
    assert warning.missed.tolist() == [False, True, True, False]


def test_many_times_are_named_up_to_a_count():
    times = np.arange(1.0, 15.0)
    warning = curve_warning("the chain", np.ones(14), np.ones(14), 14, times, 1e-12)
    assert ("at times 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0 and 4 more; "
            in str(warning))


def test_a_batch_warning_names_realisations_and_their_times():
    values = np.array([[1.0, 1.0], [1.0, 0.0], [np.nan, np.nan]])
    errors = np.array([[0.0, 0.0], [1e-9, 1e-13], [np.nan, np.nan]])
    row_status = np.array([0, 2, -4])
    warning = batch_warning(values, errors, row_status, np.array([5.0, 9.0]),
                            np.array(["a", "b", "c"]), 1e-12)
    assert str(warning) == ("1 of 3 realisations have values that missed the tolerance 1e-12: "
                            "realisation 'b' at times 5.0, 9.0; see the errors and the status "
                            "coordinate")
    assert warning.missed.tolist() == [[False, False], [True, True], [False, False]]


# A source starting at t = 2: exactly 0 (error 0) at 1 and 2, and no estimate
# can reach a relative 1e-18 after it.
LATE_SOURCE = velk.Chain([velk.FirstOrderSource(rate=0.1, inventory=2, amplitude=3, start=2),
                          velk.Dispersive(velocity=1, dispersivity=0.5, decay=0.01, length=10)])
TIMES = np.array([1.0, 2.0, 5.0, 10.0, 20.0])
UNREACHABLE = 1e-18


@pytest.mark.parametrize("call", [
    lambda: velk.evaluate(LATE_SOURCE, TIMES, UNREACHABLE),
    lambda: velk.evaluate(LATE_SOURCE, TIMES, UNREACHABLE, gradient=True),
], ids=["evaluate", "gradient"])
def test_the_engine_status_and_the_named_times_agree(call):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = call()
    assert result.status == c_reference.evaluate(LATE_SOURCE.path_list, TIMES, UNREACHABLE)[2] == 3
    [warning] = [w.message for w in caught if isinstance(w.message, velk.AccuracyWarning)]
    assert ("missed the tolerance 1e-18 (finer than the engine's finest, 1e-15), at times 5.0, "
            "10.0, 20.0;") in str(warning)
    assert warning.missed.tolist() == [False, False, True, True, True]


def test_a_batch_names_each_realisations_times():
    early = LATE_SOURCE.with_parameters({"0.start": 0.5})
    with pytest.warns(velk.AccuracyWarning) as caught:
        values, _ = velk.evaluate_batch([LATE_SOURCE, early], TIMES, tolerance=UNREACHABLE)
    assert values.status.values.tolist() == [3, 5]
    assert ("realisation 0 at times 5.0, 10.0, 20.0; realisation 1 at times 1.0, 2.0, 5.0, "
            "10.0, 20.0;") in str(caught[0].message)
