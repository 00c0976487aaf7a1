"""Records and chains: their path-list layout, the checks of the chain
files, readable reprs.  Expected layouts are written out from the table of
kinds in velk_eng.h."""
import inspect
import pickle

import numpy as np
import pytest

import velk
from velk import (Chain, Dispersive, Divisor, FirstOrderSource, MatrixDiffusion, MobileImmobile,
                  SolubilityLimitedSource)

SOURCE = FirstOrderSource(rate=0.1, inventory=2, amplitude=3)
LEG = Dispersive(velocity=1, dispersivity=0.5, decay=0.01, length=10)


@pytest.mark.parametrize("record, elements", [
    (FirstOrderSource(rate=0.1, decay=0.01, inventory=2, start=1, amplitude=3),
     [0, 7, 0.1, 0.01, 2, 1, 3]),
    (FirstOrderSource(rate=0.1, inventory=2), [0, 7, 0.1, 0, 2, 0, 1]),
    (SolubilityLimitedSource(rate=0.3, decay=0.01, inventory=10, start=5, amplitude=2,
                             capacity=[1, 1.5, 1]),
     [-2, 10, 0.3, 0.01, 10, 5, 2, 1, 1.5, 1]),
    (SolubilityLimitedSource(rate=0.3, inventory=10, capacity=4), [-2, 10, 0.3, 0, 10, 0, 1, 4, 1, 1]),
    (Dispersive(velocity=2, dispersivity=1, retardation=1.5, decay=0.1, length=20),
     [1, 7, 2, 1, 1.5, 0.1, 20]),
    (Dispersive(velocity=2, dispersivity=1, length=20), [1, 7, 2, 1, 1, 0, 20]),
    (Divisor(divisor=2), [-1, 3, 2]),
    (MatrixDiffusion(velocity=2, dispersivity=1, length=20, half_aperture=0.01,
                     matrix_porosity=0.05, matrix_diffusivity=1e-3),
     [101, 12, 2, 1, 1, 0, 20, 0.01, 0.05, 1e-3, 1, 0]),
    (MobileImmobile(velocity=2, dispersivity=1, length=20, exchange_rate=0.3,
                    immobile_capacity=0.5, decay=0.1),
     [102, 9, 2, 1, 1, 0.1, 20, 0.3, 0.5]),
], ids=["source", "source defaults", "solubility", "solubility one capacity", "leg",
        "leg defaults", "divisor", "matrix leg defaults", "exchange leg"])
def test_record_layout_in_the_path_list(record, elements):
    assert record.elements() == elements
    is_source = isinstance(record, (FirstOrderSource, SolubilityLimitedSource))
    chain = Chain([record] if is_source else [SOURCE, record])
    assert chain.path_list.tolist()[-len(elements):] == elements


@pytest.mark.parametrize("make, error, fragment", [
    (lambda: Dispersive(velocty=1, dispersivity=1, length=1), TypeError, "did you mean 'velocity'"),
    (lambda: Dispersive(dispersivity=1), TypeError, "needs 'velocity', 'length'"),
    (lambda: Dispersive(velocity=0, dispersivity=1, length=1), ValueError, "'velocity' must be positive, got 0.0"),
    (lambda: Dispersive(velocity=1, dispersivity=-1, length=1), ValueError, "must not be negative, got -1.0"),
    (lambda: Dispersive(velocity=float("nan"), dispersivity=1, length=1), ValueError, "finite number, got nan"),
    (lambda: Dispersive(velocity="1", dispersivity=1, length=1), TypeError, "must be a number, got '1'"),
    (lambda: Dispersive(velocity=True, dispersivity=1, length=1), TypeError, "must be a number, got True"),
    (lambda: FirstOrderSource(rate=0.1, inventory=float("inf")), ValueError, "finite number, got inf"),
    (lambda: SolubilityLimitedSource(rate=0, inventory=1, capacity=1), ValueError, "'rate' must be positive"),
    (lambda: SolubilityLimitedSource(rate=1, inventory=1, capacity=[1, 2]), ValueError, "a number or 3 numbers, got 2"),
    (lambda: SolubilityLimitedSource(rate=1, inventory=1, capacity=[1, 0, 1]), ValueError, "factor 1 must be positive"),
    (lambda: Divisor(divisor=0), ValueError, "'divisor' must be positive, got 0.0"),
    (lambda: Divisor(2), TypeError, "positional argument"),
    (lambda: MatrixDiffusion(velocity=1, dispersivity=1, length=1, half_aperture=1,
                             matrix_porosity=1.5, matrix_diffusivity=1), ValueError,
     "'matrix_porosity' must be at most 1, got 1.5"),
    (lambda: MatrixDiffusion(velocity=1, dispersivity=1, length=1, half_aperture=1,
                             matrix_porosity=-0.1, matrix_diffusivity=1), ValueError,
     "'matrix_porosity' must not be negative, got -0.1"),
], ids=["misspelt", "missing", "zero velocity", "negative dispersivity", "NaN", "string", "bool",
        "infinite", "solubility rate 0", "two capacity factors", "zero factor", "zero divisor",
        "positional", "porosity above 1", "negative porosity"])
def test_record_refuses_bad_parameters(make, error, fragment):
    with pytest.raises(error, match=None) as raised:
        make()
    assert fragment in str(raised.value)


@pytest.mark.parametrize("kind, signature", [
    (FirstOrderSource, "(*, rate, inventory, decay=0.0, start=0.0, amplitude=1.0)"),
    (Dispersive, "(*, velocity, dispersivity, length, retardation=1.0, decay=0.0)"),
    (MatrixDiffusion, "(*, velocity, dispersivity, length, half_aperture, matrix_porosity, "
                      "matrix_diffusivity, retardation=1.0, decay=0.0, matrix_retardation=1.0, "
                      "matrix_depth=0.0)"),
    (Divisor, "(*, divisor)"),
], ids=["source", "leg", "matrix leg", "divisor"])
def test_record_classes_take_keywords_with_defaults(kind, signature):
    assert str(inspect.signature(kind)) == signature
    assert kind.__module__ == "velk.records" and getattr(velk, kind.__name__) is kind


def test_records_survive_pickling():
    record = SolubilityLimitedSource(rate=0.3, inventory=10, capacity=[1, 1.5, 1])
    copy = pickle.loads(pickle.dumps(record))
    assert type(copy) is SolubilityLimitedSource and copy == record


def test_records_are_immutable_values():
    assert LEG == Dispersive(velocity=1.0, dispersivity=0.5, decay=0.01, length=10.0)
    assert LEG != LEG.replace(length=11)
    assert LEG.replace(length=11).length == 11.0 and LEG.length == 10.0
    with pytest.raises(AttributeError, match="immutable"):
        LEG.length = 3


@pytest.mark.parametrize("chain", [
    Chain([SOURCE, LEG, Divisor(divisor=2)], name="source, leg, divisor"),
    Chain([SolubilityLimitedSource(rate=0.3, inventory=10, capacity=[1, 1.5, 1]), LEG]),
    Chain.from_path_list([0, 7, 0.1, 0, 2, 0, 3, 3, 8, 1, 0.5, 1, 0.01, 10, 0], name="raw"),
], ids=["named", "solubility", "raw"])
def test_repr_reads_back_as_the_same_chain(chain):
    namespace = {name: getattr(velk, name) for name in velk.__all__}
    assert eval(repr(chain), namespace) == chain


@pytest.mark.parametrize("records, fragment", [
    ([], "at least one record"),
    ([SOURCE, LEG, FirstOrderSource(rate=1, inventory=1)], "record 2 (first-order-source): a chain holds one source, and record 0"),
    ([SOURCE, SolubilityLimitedSource(rate=1, inventory=1, capacity=1)], "must be the first record"),
    ([LEG, SolubilityLimitedSource(rate=1, inventory=1, capacity=1)], "must be the first record"),
    ([Divisor(divisor=2), Dispersive(velocity=1, dispersivity=0, length=1)], "element 6 of the path list (in record 1 (dispersive)) is 0"),
    ([SOURCE, "divisor"], "record 1 of the chain must be a record"),
], ids=["empty", "two sources", "solubility second", "solubility after leg", "element 6 of a leg",
        "not a record"])
def test_chain_refuses_what_the_engines_would_misread(records, fragment):
    with pytest.raises((ValueError, TypeError)) as raised:
        Chain(records)
    assert fragment in str(raised.value)


def test_a_zero_source_amplitude_is_accepted_as_element_6():
    # 0 at every time is then the true answer, not a misread.
    assert Chain([SOURCE.replace(amplitude=0), LEG]).path_list[6] == 0.0


@pytest.mark.parametrize("path_list, fragment", [
    ([0, 7, 0.1, 0, 2, 0], "has 6 elements; it needs at least 7"),
    ([0, 7, 0.1, 0, 2, 0, 3, 1, 0, 1, 0.5, 1, 0, 10], "record 1 (dispersive leg at element 7): its length 0 does not move the walk forward"),
    ([0, 7, 0.1, 0, 2, 0, 3, 1, 9, 1, 0.5, 1, 0, 10], "reach element 16, but the list has only 14"),
    ([0, 7, 0.1, 0, 2, 0, 3, 1, 5, 1, 0.5, 1], "has 5 elements; a dispersive leg needs 7"),
    ([0, 7, 0.1, 0, 2, 0, 3, -1], "the record starting at element 7 has no length element"),
    ([0, 7, 0.1, 0, 2, 0, 3, -1, 3, float("nan")], "element 9 of the path list is nan"),
    ([0, 7, 0.1, 0, 2, 0, 3, 1, 7, -1, 0.5, 1, 0, 10], "velocity' must be positive, got -1.0"),
    ([-1, 3, 2, 1, 7, 1, 0, 1, 0, 10], "element 6 of the path list (in record 1 (dispersive leg at element 3))"),
    ([[0, 7, 0.1, 0, 2, 0, 3]], "a path list is 1-D"),
], ids=["too short", "length 0", "overrun", "record too short", "no length element", "NaN",
        "bad velocity", "element 6", "2-D"])
def test_raw_path_list_refusals(path_list, fragment):
    with pytest.raises(ValueError) as raised:
        Chain.from_path_list(path_list)
    assert fragment in str(raised.value)


def test_raw_path_list_kept_as_given_with_records_found_by_the_walk():
    # Code 3 is a leg and 8 a longer record than it needs; the lengths 7.5 and
    # 8.5 start the records at 0, 7 and 16 (the running sum, truncated).
    raw = [0, 7.5, 0.1, 0, 2, 0, 3, 3, 8.5, 1, 0.5, 1, 0.01, 10, 99, -4, -5, 3, 2]
    chain = Chain.from_path_list(raw)
    assert chain.path_list.tolist() == raw
    assert [type(r) for r in chain] == [FirstOrderSource, Dispersive, Divisor]
    assert chain[1] == LEG and chain[2] == Divisor(divisor=2)
    assert [chain.record_start(n) for n in (0, 1, 2)] == [0, 7, 16]


@pytest.mark.parametrize("key, element", [
    ("0.rate", 2), ("0.amplitude", 6), ("1.velocity", 9), ("1.length", 13), ("2.divisor", 16),
])
def test_parameter_keys_name_their_elements(key, element):
    chain = Chain([SOURCE, LEG, Divisor(divisor=2)])
    assert chain.parameter_element(key) == element
    changed = chain.with_parameters({key: 7.25})
    expected = chain.path_list.copy()
    expected[element] = 7.25
    np.testing.assert_array_equal(changed.path_list, expected)


def test_capacity_factor_keys():
    chain = Chain([SolubilityLimitedSource(rate=1, inventory=10, capacity=[1, 2, 3])])
    assert chain.parameter_element("0.capacity.2") == 9
    assert chain.with_parameters({"0.capacity.1": 5})[0].capacity == (1.0, 5.0, 3.0)


@pytest.mark.parametrize("key, fragment", [
    ("dispersivity", "names no record"),
    ("2.rate", "the chain has records 0 to 1"),
    ("1.dispersivty", 'did you mean "dispersivity"'),
    ("0.rate.1", "only a capacity has factors"),
])
def test_bad_parameter_keys(key, fragment):
    with pytest.raises(ValueError) as raised:
        Chain([SOURCE, LEG]).with_parameters({key: 1.0})
    assert fragment in str(raised.value)


def test_path_list_is_read_only():
    chain = Chain([SOURCE, LEG])
    with pytest.raises(ValueError):
        chain.path_list[2] = 5.0
