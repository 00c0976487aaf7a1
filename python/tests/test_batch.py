"""velk.evaluate_batch: the three ways to give chains, the xarray result, and
the values against the accurate engine called from C (through ctypes)."""
import warnings

import numpy as np
import pandas as pd
import pytest

import c_reference
import velk
from velk import Chain, Dispersive, Divisor, FirstOrderSource, SolubilityLimitedSource

SOURCE = FirstOrderSource(rate=0.1, inventory=2, amplitude=3)
LEG = Dispersive(velocity=1, dispersivity=0.5, decay=0.01, length=10)
TEMPLATE = Chain([SOURCE, LEG, Divisor(divisor=2)], name="template")
TIMES = np.array([2.0, 5.0, 10.0, 20.0, 60.0])
CHAINS = [
    Chain([SOURCE], name="alone"),
    TEMPLATE,
    Chain([SOURCE.replace(start=3), LEG, LEG.replace(velocity=2, retardation=2)], name="two legs"),
    Chain([SolubilityLimitedSource(rate=0.3, inventory=10, start=5, amplitude=2, capacity=1.5),
           LEG]),
]


def same_bits(a, b):
    a, b = np.asarray(a, dtype=float), np.asarray(b, dtype=float)
    return a.shape == b.shape and a.tobytes() == b.tobytes()


@pytest.fixture
def samples():
    generator = np.random.default_rng(12)
    return pd.DataFrame({
        "name": [f"sample {i}" for i in range(6)],
        "0.rate": generator.uniform(0.05, 0.2, 6),
        "1.dispersivity": generator.uniform(0.2, 2.0, 6),
        "1.retardation": generator.uniform(1.0, 3.0, 6),
    }, index=pd.Index([10, 11, 12, 13, 14, 15], name="draw"))


def test_chains_of_different_lengths_equal_each_chain_alone():
    values, errors = velk.evaluate_batch(CHAINS, TIMES, threads=2)
    for row, chain in enumerate(CHAINS):
        single_values, single_errors, status = c_reference.evaluate(chain.path_list, TIMES)
        assert int(values.status[row]) == status
        assert same_bits(values[row], single_values)
        assert same_bits(errors[row], single_errors)


def test_rows_and_lengths_equal_the_c_batch():
    rows, lengths, _ = velk.path_rows(CHAINS)
    assert rows.shape == (4, 21) and lengths.tolist() == [7, 17, 21, 17]
    expected = c_reference.evaluate_batch(rows, TIMES, lengths=lengths, threads=1)
    values, errors = velk.evaluate_batch(rows, TIMES, lengths=lengths, threads=3)
    assert same_bits(values, expected[0]) and same_bits(errors, expected[1])
    assert values.status.values.tolist() == expected[2].tolist()


def test_results_do_not_depend_on_the_thread_count():
    rows = np.tile(TEMPLATE.path_list, (40, 1))
    rows[:, 10] = np.linspace(0.1, 4.0, 40)
    one = velk.evaluate_batch(rows, TIMES, threads=1)
    many = velk.evaluate_batch(rows, TIMES, threads=0)
    assert same_bits(one[0], many[0]) and same_bits(one[1], many[1])


def test_result_dimensions_and_coordinates():
    values, errors = velk.evaluate_batch(CHAINS, TIMES)
    for array in (values, errors):
        assert array.dims == ("realisation", "time")
        assert array.coords["time"].values.tolist() == TIMES.tolist()
        assert array.coords["realisation"].values.tolist() == [0, 1, 2, 3]
        assert array.coords["name"].values.tolist() == ["alone", "template", "two legs", ""]
        assert array.coords["status"].values.tolist() == [0, 0, 0, 0]
    assert values.name == "value" and errors.name == "error"
    assert values.attrs["tolerance"] == velk.DEFAULT_TOLERANCE


def test_dataframe_of_parameters_equals_each_changed_chain(samples):
    # The batch sets the columns' elements in the template's rows; each row
    # must be what the template with that row's parameters gives alone.
    values, errors = velk.evaluate_batch(samples, TIMES, template=TEMPLATE)
    assert values.coords["realisation"].values.tolist() == list(samples.index)
    assert values.coords["name"].values.tolist() == list(samples["name"])
    for row, (_, parameters) in enumerate(samples.drop(columns="name").iterrows()):
        chain = TEMPLATE.with_parameters(parameters.to_dict())
        expected_values, expected_errors, _ = c_reference.evaluate(chain.path_list, TIMES)
        assert same_bits(values[row], expected_values)
        assert same_bits(errors[row], expected_errors)


def test_dataframe_capacity_factor_columns():
    template = Chain([SolubilityLimitedSource(rate=0.3, inventory=10, capacity=[1, 1, 1]), LEG])
    frame = pd.DataFrame({"0.capacity.1": [1.5, 2.0]})
    rows, _, _ = velk.path_rows(frame, template=template)
    assert rows[:, 7:10].tolist() == [[1, 1.5, 1], [1, 2.0, 1]]


def test_the_tools_monte_carlo_file(examples):
    frame = pd.read_csv(examples / "monte-carlo.csv", comment="#")
    template = velk.load(examples / "source-leg-divisor.json")
    rows, _, labels = velk.path_rows(frame, template=template)
    # Row 2 of the file: 0.08,1.20,0.40,1.5 into elements 2, 9, 10, 11.
    assert rows[1].tolist() == [0, 7, 0.08, 0, 2, 0, 3, 1, 7, 1.2, 0.4, 1.5, 0.01, 10, -1, 3, 2]
    assert labels["name"].tolist() == ["sample 1", "sample 2", "sample 3", "sample 4"]


@pytest.mark.parametrize("make, error, fragment", [
    (lambda s: velk.evaluate_batch(s, TIMES), TypeError, "needs template=Chain"),
    (lambda s: velk.evaluate_batch(s.rename(columns={"0.rate": "0.rat"}), TIMES, template=TEMPLATE),
     ValueError, 'did you mean "rate"'),
    (lambda s: velk.evaluate_batch(s.rename(columns={"0.rate": "rate"}), TIMES, template=TEMPLATE,
                                   labels_from=0),
     ValueError, "names no record"),
    (lambda s: velk.evaluate_batch(s.assign(**{"1.velocity": "fast"}), TIMES, template=TEMPLATE),
     ValueError, "column '1.velocity' must hold numbers"),
    (lambda s: velk.evaluate_batch(s.assign(**{"1.velocity": [1, 1, -1, 1, 1, 1]}), TIMES,
                                   template=TEMPLATE),
     ValueError, "column '1.velocity', realisation 12: velocity must be a finite number, positive, got -1.0"),
    (lambda s: velk.evaluate_batch(s.assign(**{"1.decay": np.nan}), TIMES, template=TEMPLATE),
     ValueError, "realisation 10: decay must be a finite number, not negative, got nan"),
], ids=["no template", "misspelt column", "no record number", "text column", "negative velocity",
        "NaN"])
def test_dataframe_refusals(samples, make, error, fragment):
    with pytest.raises(error) as raised:
        make(samples)
    assert fragment in str(raised.value)


@pytest.mark.parametrize("chains, kwargs, error, fragment", [
    (TEMPLATE, {}, TypeError, "evaluate_batch takes many chains"),
    ([TEMPLATE.path_list, CHAINS[0].path_list], {}, ValueError, "pass a list of Chains"),
    (np.zeros((2, 3, 4)), {}, ValueError, "must be a 2-D array"),
    (np.tile(TEMPLATE.path_list, (2, 1)), {"lengths": [17]}, ValueError, "lengths must be 2 integers"),
    (np.tile(TEMPLATE.path_list, (2, 1)), {"lengths": [17, 30]}, ValueError, "row 1 has length 30, more than the row stride 17"),
    (np.tile(TEMPLATE.path_list, (2, 1)), {"lengths": [17, 5]}, ValueError, "row 1 has 5 elements"),
    (np.tile(TEMPLATE.path_list[:16], (2, 1)), {}, ValueError, "row 0: the divisor at element 14 reads 3 elements"),
    (CHAINS, {"threads": -1}, ValueError, "threads must be 0 (every core this process may run on) or a positive integer, got -1"),
    (CHAINS, {"on_error": "ignore"}, ValueError, "on_error must be one of"),
    (CHAINS, {"template": TEMPLATE}, TypeError, "template applies to a DataFrame"),
], ids=["one chain", "ragged rows", "3-D", "lengths count", "length over stride", "length below 7",
        "record past the row", "negative threads", "on_error", "template without frame"])
def test_batch_refusals(chains, kwargs, error, fragment):
    with pytest.raises(error) as raised:
        velk.evaluate_batch(chains, TIMES, **kwargs)
    assert fragment in str(raised.value)


@pytest.mark.parametrize("times, fragment", [([5.0, 2.0], "times must be increasing"),
                                             ([1.0, np.nan], "times[1] is nan")])
def test_batch_bad_times(times, fragment):
    with pytest.raises(ValueError) as raised:
        velk.evaluate_batch(CHAINS, times)
    assert fragment in str(raised.value)


def test_a_refused_realisation_raises_or_stays_nan():
    plug_flow = Chain([SOURCE, LEG.replace(dispersivity=0)], name="plug flow")
    chains = [TEMPLATE, plug_flow]
    status = c_reference.evaluate(plug_flow.path_list, TIMES)[2]
    with pytest.raises(velk.EngineError) as raised:
        velk.evaluate_batch(chains, TIMES)
    assert "realisation 1 (row 1)" in str(raised.value)
    assert c_reference.status_message(status) in str(raised.value)
    values, errors = velk.evaluate_batch(chains, TIMES, on_error="nan")
    assert values.status.values.tolist() == [0, status]
    assert np.isnan(values[1]).all() and np.isnan(errors[1]).all()
    assert same_bits(values[0], c_reference.evaluate(TEMPLATE.path_list, TIMES)[0])


def test_missed_tolerance_warns_and_shows_in_the_status():
    rows = np.tile(TEMPLATE.path_list, (3, 1))
    expected_status = c_reference.evaluate_batch(rows, TIMES, tolerance=1e-18)[2]
    if not (expected_status > 0).any():
        pytest.skip("the engine meets even a tolerance of 1e-18 on this chain")
    with pytest.warns(velk.AccuracyWarning, match="realisations have values that missed"):
        values, _ = velk.evaluate_batch(rows, TIMES, tolerance=1e-18)
    assert values.status.values.tolist() == expected_status.tolist()


def test_the_fast_data_arrays_are_those_of_xarrays_public_constructor():
    # evaluate_batch builds its DataArrays from xarray's variables directly;
    # they must be identical to what the public constructor makes.
    from velk.batch import _data_arrays_from_variables, _data_arrays_public
    values = np.arange(8.0).reshape(2, 4)
    arguments = (values, values / 10, np.array([0, 3], dtype=np.intc), np.array([1.0, 2, 4, 8]),
                 {"realisation": np.array([5, 9]), "name": np.array(["a", "b"])},
                 1e-9)
    for fast, public in zip(_data_arrays_from_variables(*arguments),
                            _data_arrays_public(*arguments)):
        assert fast.identical(public)
        assert fast.sel(realisation=9, time=4.0).item() == public.sel(realisation=9, time=4.0).item()
