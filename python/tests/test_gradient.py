"""velk.evaluate(..., gradient=True): every derivative against central
differences of velk.evaluate's values (extrapolated, so that their own
error is far below the comparison's), per record kind; the Dataset's
dimensions, labels and coordinates; the values unchanged; and refusals."""
import warnings

import numpy as np
import pytest

import velk
from velk import (Chain, Dispersive, Divisor, FirstOrderSource, MatrixDiffusion, MobileImmobile,
                  SolubilityLimitedSource)

SOURCE = FirstOrderSource(rate=0.1, decay=0.02, inventory=2, start=1.5, amplitude=3)
LEG = Dispersive(velocity=1, dispersivity=0.5, retardation=1.2, decay=0.01, length=10)
SLOW_LEG = Dispersive(velocity=0.4, dispersivity=2, retardation=2.5, decay=0.003, length=6)

# Chains per record kind, with times away from the kinks of a source's
# start and of a solubility-limited source's depletion.
CASES = {
    "first-order source alone": (Chain([SOURCE, Divisor(divisor=4)]), [3, 8, 20, 60]),
    "first-order source, leg": (Chain([SOURCE, LEG]), [5, 12, 25, 60, 150]),
    "source, two legs, divisor": (Chain([SOURCE, LEG, SLOW_LEG, Divisor(divisor=2.5)]),
                                  [20, 40, 80, 200]),
    "solubility-limited, excess outlasts the start": (
        Chain([SolubilityLimitedSource(rate=0.3, decay=0.01, inventory=10, start=5,
                                       amplitude=2, capacity=(1, 1.5, 1)),
               Dispersive(velocity=2, dispersivity=1, retardation=1.5, decay=0.004, length=20)]),
        [20, 30, 45, 80]),
    "solubility-limited, excess gone before the start": (
        Chain([SolubilityLimitedSource(rate=0.2, decay=0.5, inventory=3, start=4,
                                       amplitude=1.5, capacity=(0.5, 2, 1.2)), LEG]),
        [12, 20, 40]),
    "solubility-limited, no excess": (
        Chain([SolubilityLimitedSource(rate=0.2, decay=0.05, inventory=0.5, start=1,
                                       amplitude=1, capacity=(1, 1, 2)), LEG]),
        [8, 15, 30, 70]),
}
FAST_SOURCE = FirstOrderSource(rate=1, decay=0.01, inventory=1, start=0.5, amplitude=1)
MATRIX = dict(velocity=10, dispersivity=1, retardation=1.1, decay=0.002, length=100,
              half_aperture=0.001, matrix_porosity=0.01, matrix_diffusivity=0.001,
              matrix_retardation=10)
CASES.update({
    # matrix_depth 0 (an unlimited matrix) is a switch, not a value to vary.
    "matrix-diffusion leg, unlimited": (Chain([FAST_SOURCE, MatrixDiffusion(**MATRIX)]),
                                        [20, 50, 100, 300]),
    "matrix-diffusion leg of finite depth": (
        Chain([FAST_SOURCE, MatrixDiffusion(**MATRIX, matrix_depth=0.02)]), [20, 50, 100, 300]),
    "mobile-immobile leg": (
        Chain([FAST_SOURCE, MobileImmobile(velocity=10, dispersivity=1, retardation=1.2,
                                           decay=0.001, length=100, exchange_rate=0.05,
                                           immobile_capacity=2), Divisor(divisor=3)]),
        [15, 40, 100, 400]),
})
STEP = 1e-3         # relative step of the central differences
AGREEMENT = 1e-7    # of the largest derivative over the times


def values_at(chain, times, label, value):
    """velk.evaluate's values with one parameter (or the times) changed."""
    if label == "time":
        return velk.evaluate(chain, np.asarray(times) + value).values
    changed = chain.with_parameters({label: value})
    return velk.evaluate(changed, times).values


def central_difference(chain, times, label, at):
    """Richardson's extrapolation of two central differences: error h^4."""
    h = STEP * (abs(at) if label != "time" else 1.0)
    base = 0.0 if label == "time" else at

    def difference(step):
        return (values_at(chain, times, label, base + step)
                - values_at(chain, times, label, base - step)) / (2 * step)
    return (4 * difference(h / 2) - difference(h)) / 3


@pytest.mark.parametrize("case", list(CASES))
@pytest.mark.filterwarnings("ignore::velk.AccuracyWarning")   # the errors say by how much
def test_derivatives_equal_central_differences(case):
    chain, times = CASES[case]
    result = velk.evaluate(chain, times, gradient=True)
    derivatives = result.derivatives
    for label in derivatives.parameter.values:
        at = 0.0 if label == "time" else float(chain.path_list[
            int(derivatives.element.sel(parameter=label))])
        if at == 0.0 and label != "time":
            continue
        expected = central_difference(chain, times, label, at)
        got = derivatives.gradient.sel(parameter=label).values
        error = derivatives.gradient_error.sel(parameter=label).values
        # A derivative that is 0 (a capacity without excess) is compared on
        # the scale of the values' own change.
        per_unit = np.max(np.abs(result.values)) / (abs(at) if label != "time" else 1.0)
        scale = max(np.max(np.abs(expected)), 1e-9 * per_unit)
        assert np.all(np.abs(got - expected) <= AGREEMENT * scale + 3 * error), \
            f"{case}, d/d {label}: {got} against central differences {expected}"
        # Error estimates small enough for the comparison to mean something.
        assert np.all(error <= 1e-4 * np.max(np.abs(expected)) + 1e-10 * per_unit), \
            f"{case}, d/d {label}: errors {error}"


def test_start_derivative_of_a_source_alone():
    # a*M*exp(-decay*start)*exp(-rate*(t - start)) / d: d/dstart = -d/dt - decay*value.
    chain, times = CASES["first-order source alone"]
    values, _, derivatives = velk.evaluate(chain, times, gradient=True)
    np.testing.assert_allclose(derivatives.gradient.sel(parameter="0.start"),
                               -derivatives.gradient.sel(parameter="time") - 0.02 * values,
                               rtol=1e-10)


def test_velocity_and_retardation_enter_as_their_ratio():
    # v dF/dv = -R dF/dR: the identity a fit's identifiability check sees.
    chain, times = CASES["first-order source, leg"]
    gradient = velk.evaluate(chain, times, gradient=True).gradient
    np.testing.assert_allclose(1.0 * gradient.sel(parameter="1.velocity"),
                               -1.2 * gradient.sel(parameter="1.retardation"), rtol=1e-9)


def test_dataset_dimensions_labels_and_coordinates():
    chain = Chain([SolubilityLimitedSource(rate=0.3, inventory=10, capacity=(1, 1.5, 1)),
                   LEG, Divisor(divisor=2)])
    times = [5.0, 10.0, 20.0]
    values, errors, derivatives = velk.evaluate(chain, times, gradient=True)
    labels = ["0.rate", "0.decay", "0.inventory", "0.start", "0.amplitude", "0.capacity.0",
              "0.capacity.1", "0.capacity.2", "1.velocity", "1.dispersivity",
              "1.retardation", "1.decay", "1.length", "2.divisor", "time"]
    assert derivatives.gradient.dims == ("time", "parameter")
    assert derivatives.gradient_error.dims == ("time", "parameter")
    assert derivatives.gradient.shape == (3, 15)
    assert list(derivatives.parameter.values) == labels
    assert list(derivatives.record.values) == [0] * 8 + [1] * 5 + [2, -1]
    assert list(derivatives.name.values) == [label.split(".", 1)[-1] for label in labels]
    assert list(derivatives.element.values) == [2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 14, 15, 16,
                                                19, -1]
    assert list(derivatives.time.values) == times
    np.testing.assert_array_equal(derivatives.value, values)
    np.testing.assert_array_equal(derivatives.error, errors)


def test_values_are_those_of_a_plain_evaluation():
    chain, times = CASES["source, two legs, divisor"]
    plain = velk.evaluate(chain, times)
    with_gradient = velk.evaluate(chain, times, gradient=True)
    assert type(plain) is velk.Evaluation and len(plain) == 2
    assert len(with_gradient) == 3 and isinstance(with_gradient, velk.Evaluation)
    assert plain.values.tobytes() == with_gradient.values.tobytes()
    assert plain.errors.tobytes() == with_gradient.errors.tobytes()


def test_one_time_gives_a_parameter_vector():
    chain, _ = CASES["first-order source, leg"]
    derivatives = velk.evaluate(chain, 12.0, gradient=True).derivatives
    assert derivatives.gradient.dims == ("parameter",)
    assert float(derivatives.time) == 12.0
    many = velk.evaluate(chain, [12.0], gradient=True).derivatives
    np.testing.assert_array_equal(derivatives.gradient, many.gradient[0])


def test_raw_path_list_with_a_longer_record():
    # A leg record of length 8 holds an element the engine does not read.
    chain, times = CASES["first-order source, leg"]
    raw = list(chain.path_list[:7]) + [1.0, 8.0] + list(chain.path_list[9:]) + [99.0]
    derivatives = velk.evaluate(raw, times, gradient=True).derivatives
    named = velk.evaluate(chain, times, gradient=True).derivatives
    assert list(derivatives.parameter.values) == list(named.parameter.values)
    np.testing.assert_array_equal(derivatives.gradient, named.gradient)


@pytest.mark.parametrize("chain, times, error", [
    (CASES["first-order source, leg"][0], [5, 4], ValueError),
    (CASES["first-order source, leg"][0], [5, float("nan")], ValueError),
    (CASES["first-order source, leg"][0], [[1, 2]], ValueError),
    ([0, 7, 0.1, 0, 1, 0, 1, 1, 7, 1, 0, 1, 0, 10], [5], velk.EngineError),   # dispersivity 0
])
def test_refusals(chain, times, error):
    with pytest.raises(error):
        velk.evaluate(chain, times, gradient=True)


def test_accuracy_warning_points_at_the_caller():
    chain, _ = CASES["first-order source, leg"]
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        velk.evaluate(chain, [5.0, 10.0], tolerance=1e-300, gradient=True)
    accuracy = [w for w in caught if issubclass(w.category, velk.AccuracyWarning)]
    assert accuracy and accuracy[0].filename == __file__


def test_other_threads_run_during_the_engine_call():
    # As in test_threads: with a long switch interval, the main thread runs
    # before the worker's call returns only if the call released the lock.
    import sys
    import threading
    chain, _ = CASES["source, two legs, divisor"]
    times = np.linspace(20.0, 200.0, 400)
    velk.evaluate(chain, times[:2], gradient=True)

    def ran_during():
        done = threading.Event()
        worker = threading.Thread(
            target=lambda: (velk._engine.evaluate_gradient(chain.path_list, times, 0.0),
                            done.set()))
        worker.start()
        ran = not done.is_set()
        worker.join()
        return ran

    interval = sys.getswitchinterval()
    sys.setswitchinterval(30.0)
    try:
        assert any(ran_during() for _ in range(10))
    finally:
        sys.setswitchinterval(interval)
