"""velk.evaluate against the accurate engine called from C (through ctypes):
values, errors and status bit for bit; its result; the closed form of a
source alone; and the bad input it refuses."""
import math
import warnings

import numpy as np
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import c_reference
import velk
from velk import Chain, Dispersive, Divisor, FirstOrderSource, SolubilityLimitedSource

SOURCE = FirstOrderSource(rate=0.1, inventory=2, amplitude=3)
LEG = Dispersive(velocity=1, dispersivity=0.5, decay=0.01, length=10)
CHAIN = Chain([SOURCE, LEG, Divisor(divisor=2)], name="source, leg, divisor")
TIMES = np.array([0.5, 2.0, 5.0, 10.0, 20.0, 50.0, 200.0])


def same_bits(a, b):
    a, b = np.asarray(a, dtype=float), np.asarray(b, dtype=float)
    return a.shape == b.shape and a.tobytes() == b.tobytes()


def assert_equals_c_engine(chain, times, tolerance=None):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", velk.AccuracyWarning)
        result = velk.evaluate(chain, times, tolerance=tolerance)
    values, errors, status = c_reference.evaluate(chain.path_list, times, tolerance or 0.0)
    assert result.status == status
    assert same_bits(result.values, values)
    assert same_bits(result.errors, errors)
    return result


@pytest.mark.parametrize("name", ["source.json", "source-leg-divisor.json", "solubility.json",
                                  "raw.json", "steep-front.json"])
def test_examples_equal_the_c_engine(examples, name):
    assert_equals_c_engine(velk.load(examples / name), TIMES)


@pytest.mark.parametrize("tolerance", [1e-6, 1e-10, 1e-14])
def test_tolerance_reaches_the_engine(tolerance):
    assert_equals_c_engine(CHAIN, TIMES, tolerance)


positive = st.floats(0.05, 20.0)


@st.composite
def chains(draw):
    if draw(st.booleans()):
        records = [FirstOrderSource(rate=draw(positive) / 10, decay=draw(st.floats(0, 0.1)),
                                    inventory=draw(positive),
                                    start=draw(st.sampled_from([0.0, 1.0, 3.5])),
                                    amplitude=draw(positive))]
    else:
        records = [SolubilityLimitedSource(rate=draw(positive) / 10,
                                           decay=draw(st.floats(0, 0.1)),
                                           inventory=draw(positive),
                                           start=draw(st.sampled_from([0.0, 2.0])),
                                           amplitude=draw(positive),
                                           capacity=draw(st.floats(0.05, 2.0)))]
    for _ in range(draw(st.integers(0, 3))):
        if draw(st.booleans()):
            records.append(Dispersive(velocity=draw(positive), dispersivity=draw(st.floats(0.05, 5)),
                                      retardation=draw(st.floats(1, 5)),
                                      decay=draw(st.floats(0, 0.1)), length=draw(st.floats(0.5, 50))))
        else:
            records.append(Divisor(divisor=draw(positive)))
    return Chain(records)


@settings(max_examples=60, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(chain=chains(), times=st.lists(st.floats(0.01, 500.0), min_size=1, max_size=8, unique=True))
def test_random_chains_equal_the_c_engine(chain, times):
    assert_equals_c_engine(chain, np.sort(times))


def test_a_source_alone_follows_its_release_formula():
    # a*M*exp(-lambda*t0)*exp(-k*(t - t0)) after t0 (README, the first-order
    # source), halved by the divisor; exactly 0 at and before t0.
    source = FirstOrderSource(rate=0.2, decay=0.05, inventory=4, start=1.5, amplitude=2.5)
    times = np.array([0.5, 1.5, 1.75, 3.0, 10.0, 40.0])
    values, errors = velk.evaluate(Chain([source, Divisor(divisor=2)]), times)
    assert values[0] == 0.0 and values[1] == 0.0
    expected = 2.5 * 4 * math.exp(-0.05 * 1.5) * np.exp(-0.2 * (times[2:] - 1.5)) / 2
    np.testing.assert_allclose(values[2:], expected, rtol=1e-12, atol=0)
    assert np.all(errors[2:] <= 1e-12 * values[2:])


def test_result_unpacks_and_carries_status_and_times():
    result = velk.evaluate(CHAIN, [2, 10, 20])
    values, errors = result
    assert values is result.values and errors is result.errors
    assert result.times.tolist() == [2.0, 10.0, 20.0] and result.times.dtype == np.float64
    assert result.status == 0 and result.ok
    assert result.message == c_reference.status_message(0)
    assert result.tolerance == velk.DEFAULT_TOLERANCE
    assert result.chain is CHAIN
    assert "source, leg, divisor" in repr(result) and "status 0" in repr(result)
    frame = result.to_dataframe()
    assert list(frame.columns) == ["time", "value", "error"]
    assert frame["value"].tolist() == values.tolist()


@pytest.mark.parametrize("times, shape", [(10.0, ()), ([10.0], (1,)), (np.arange(1.0, 4.0), (3,)),
                                          ([], (0,))])
def test_values_take_the_shape_of_the_times(times, shape):
    values, errors = velk.evaluate(CHAIN, times)
    assert values.shape == shape and errors.shape == shape


def test_a_raw_path_list_is_evaluated_as_its_chain():
    raw = [0, 7, 0.1, 0, 2, 0, 3, 1, 7, 1, 0.5, 1, 0.01, 10, -1, 3, 2]
    assert same_bits(velk.evaluate(raw, TIMES).values, velk.evaluate(CHAIN, TIMES).values)


@pytest.mark.parametrize("times, error, fragment", [
    ([1.0, 3.0, 2.0], ValueError, "times must be increasing, but times[2] = 2 follows times[1] = 3"),
    ([1.0, 1.0], ValueError, "times[1] = 1 follows times[0] = 1"),
    ([1.0, float("nan")], ValueError, "times[1] is nan; times must be finite"),
    ([1.0, float("inf")], ValueError, "times[1] is inf"),
    ([[1.0, 2.0]], ValueError, "times must be a number or 1-D, got 2 dimensions"),
    (["a"], TypeError, "times must be a number or a 1-D array of numbers, got ['a']"),
], ids=["decreasing", "repeated", "NaN", "infinite", "2-D", "strings"])
def test_bad_times(times, error, fragment):
    with pytest.raises(error) as raised:
        velk.evaluate(CHAIN, times)
    assert fragment in str(raised.value)


@pytest.mark.parametrize("tolerance, error", [(0.0, ValueError), (-1e-6, ValueError),
                                              (float("nan"), ValueError), ("small", TypeError)])
def test_bad_tolerance(tolerance, error):
    with pytest.raises(error, match="tolerance"):
        velk.evaluate(CHAIN, TIMES, tolerance=tolerance)


def test_an_engine_refusal_raises_with_the_engines_message():
    # Dispersivity 0 is a valid record (the drop-in closed form takes it);
    # the accurate engine refuses it.
    chain = Chain([SOURCE, LEG.replace(dispersivity=0)], name="plug flow")
    status = c_reference.evaluate(chain.path_list, TIMES)[2]
    assert status < 0
    with pytest.raises(velk.EngineError) as raised:
        velk.evaluate(chain, TIMES)
    assert raised.value.status == status
    assert c_reference.status_message(status) in str(raised.value)
    assert "plug flow" in str(raised.value)


@pytest.mark.parametrize("chain", ["chain.json", LEG, 3.0, [[0, 7, 0.1, 0, 2, 0, 3]]],
                         ids=["string", "record", "number", "2-D"])
def test_what_is_not_a_chain(chain):
    with pytest.raises((TypeError, ValueError)):
        velk.evaluate(chain, TIMES)


# The release 3*2*exp(-0.1*10), about 2.2, divided by 1e-310 is beyond the
# largest double.
OVERFLOWING = [0, 7, 0.1, 0, 2, 0, 3, -1, 3, 1e-310]


def test_a_value_beyond_doubles_raises_an_overflow_error():
    status = c_reference.evaluate(OVERFLOWING, [10.0])[2]
    with pytest.raises(velk.EngineOverflowError) as raised:
        velk.evaluate(OVERFLOWING, 10.0)
    assert isinstance(raised.value, OverflowError) and isinstance(raised.value, velk.EngineError)
    assert raised.value.status == status
    assert c_reference.status_message(status) in str(raised.value)


@pytest.mark.parametrize("status, kinds", [
    (-4, (velk.EngineError, ValueError)),
    (-9, (velk.EngineOverflowError, OverflowError, ValueError)),
    (-10, (velk.EngineOverflowError, OverflowError)),
    (-11, (velk.EngineResourceError, MemoryError)),
])
def test_engine_errors_keep_their_kind_through_pickling(status, kinds):
    import pickle
    error = velk.EngineError(status, "chain 'x': ")
    copy = pickle.loads(pickle.dumps(error))
    for raised in (error, copy):
        assert all(isinstance(raised, kind) for kind in kinds)
        assert raised.status == status
        assert str(raised) == f"chain 'x': {c_reference.status_message(status)} (status {status})"
