"""velk.faithful against the drop-in library called from C (through ctypes):
every result bit for bit, special results included, on many random chains;
and the inputs on which C would crash or end the process refused instead.
The special results expected below are those velk_eng.h documents."""
import math
import struct

import numpy as np
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import c_reference
import velk
from velk import faithful

SOURCE_LEG_DIVISOR = np.array([0, 7, 0.1, 0, 2, 0, 3, 1, 7, 1, 0.5, 1, 0.01, 10, -1, 3, 2.0])
TWO_LEGS = np.array([0, 7, 0.1, 0, 2, 0, 3, 1, 7, 1, 0.5, 1, 0.01, 10, 1, 7, 2, 1, 2, 0, 20.0])


def bits(value):
    return struct.pack("<d", value)


def same_bits(a, b):
    a, b = np.asarray(a, dtype=float), np.asarray(b, dtype=float)
    return a.shape == b.shape and a.tobytes() == b.tobytes()


# Random chains in the tool's ranges, with the branches the library takes:
# zero and nonzero start times, zero dispersivity, fractional record
# lengths, both sources, kind codes other than the canonical ones.
positive = st.floats(0.05, 20.0)
non_negative = st.one_of(st.just(0.0), st.floats(0.0, 0.5))


@st.composite
def records(draw, first):
    kind = draw(st.sampled_from(["source", "solubility", "leg", "divisor"] if first
                                else ["leg", "leg", "divisor"]))
    if kind in ("source", "solubility"):
        body = [draw(positive) / 10, draw(non_negative), draw(positive),
                draw(st.one_of(st.just(0.0), st.floats(0.0, 5.0))), draw(positive)]
        if kind == "solubility":
            return [-2.0, 10.0] + body + [draw(st.floats(0.1, 3.0)) for _ in range(3)]
        return [0.0, 7.0] + body
    if kind == "leg":
        code = draw(st.sampled_from([1.0, 2.0, 0.5]))
        dispersivity = draw(st.one_of(st.floats(0.05, 5.0), st.just(0.0)))
        return [code, 7.0, draw(positive), dispersivity, draw(st.floats(1.0, 5.0)),
                draw(non_negative), draw(st.floats(0.5, 50.0))]
    return [draw(st.sampled_from([-1.0, -3.0, -0.5])), 3.0, draw(positive)]


@st.composite
def path_lists(draw):
    chain = draw(records(first=True))
    for _ in range(draw(st.integers(0, 4))):
        chain += draw(records(first=False))
    while len(chain) < 7:  # every call reads element 6
        chain += draw(records(first=False))
    if draw(st.booleans()) and chain[1] == 7.0:
        # Lengths 7.5 and then one shorter by 0.5: the same starts, a
        # running sum that is not an integer on the way.
        chain[1] = 7.5
        if len(chain) > 8:
            chain[8] -= 0.5
    return np.array(chain)


contour = st.fixed_dictionaries({
    "time": st.floats(0.01, 300.0),
    "shift": st.sampled_from([0.0, 0.5, -0.2]),
    "aspect": st.sampled_from([1.0, 0.8, 1.5]),
    "scale": st.sampled_from([8.0, 4.0, 12.5]),
    "method": st.sampled_from([0, 1, -1, 2]),
    "terms": st.one_of(st.integers(0, 70), st.just(-1), st.just(200)),
})


def misplaced_solubility_in_contour_mode(path_list, terms):
    return terms > 0 and any(path_list[start] == -2.0 for start in starts(path_list)[1:])


def starts(path_list):
    found, total = [0], path_list[1]
    while int(total) < path_list.size:
        found.append(int(total))
        total += path_list[int(total) + 1]
    return found


@settings(max_examples=600, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(path_list=path_lists(), arguments=contour)
def test_manypath_bit_identical_to_the_c_library(path_list, arguments):
    a = arguments
    expected = c_reference.manypath(a["time"], a["shift"], a["aspect"], a["scale"],
                                    a["method"], a["terms"], path_list)
    got = faithful.manypath(a["time"], a["shift"], a["aspect"], a["scale"], a["method"],
                            a["terms"], path_list)
    assert isinstance(got, float)
    assert bits(got) == bits(expected)


@settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(chains=st.lists(path_lists(), min_size=1, max_size=6), arguments=contour,
       times=st.lists(st.floats(0.01, 300.0), min_size=1, max_size=5), extra=st.integers(0, 3))
def test_manypath_array_bit_identical_to_the_c_library(chains, arguments, times, extra):
    # Rows padded with zeros to a common length, as the tool pads a batch:
    # a shorter chain's last record lengthened over its padding, so that
    # every row's walk ends at `length`; the stride `extra` beyond it.
    a = arguments
    longest = max(chain.size for chain in chains)
    rows = np.zeros((len(chains), longest + extra))
    for row, chain in zip(rows, chains):
        row[:chain.size] = chain
        row[starts(chain)[-1] + 1] += longest - chain.size
    got = faithful.manypath_array(times, a["shift"], a["aspect"], a["scale"], a["method"],
                                  a["terms"], rows, length=longest)
    expected = c_reference.manypath_array(times, a["shift"], a["aspect"], a["scale"],
                                          a["method"], a["terms"], rows, longest)
    assert got.shape == (len(chains), len(times))
    assert same_bits(got, expected)


@settings(max_examples=300, deadline=None)
@given(elements=st.lists(st.one_of(st.floats(allow_nan=True, allow_infinity=True),
                                   st.sampled_from([0.0, -2.0, -1.0, 1.0, 3.0, 7.0, 10.0])),
                         min_size=7, max_size=40),
       terms=st.sampled_from([0, 20, -1]), time=st.floats(allow_nan=True))
def test_any_list_either_refused_or_bit_identical(elements, terms, time):
    # The C call gets the list padded past the farthest element any walk can
    # read (count + 6), so that it is safe whatever the list holds; a list
    # the package accepts must never need the padding.
    path_list = np.array(elements)
    try:
        got = faithful.manypath(time, 0.0, 1.0, 8.0, 0, terms, path_list)
    except ValueError as error:
        assert "reads" in str(error) or "not the first record" in str(error)
        return
    padded = np.concatenate([path_list, np.full(10, 12345.0)])
    expected = c_reference.manypath(time, 0.0, 1.0, 8.0, 0, terms, padded, count=path_list.size)
    assert bits(got) == bits(expected)


@pytest.mark.parametrize("terms, method, path_list, special", [
    (0, 0, TWO_LEGS, faithful.CLOSED_FORM_UNSUPPORTED),
    (-1, 0, SOURCE_LEG_DIVISOR, faithful.NEGATIVE_TERM_COUNT),
    (20, 0, np.r_[SOURCE_LEG_DIVISOR[:8], np.nan, SOURCE_LEG_DIVISOR[9:]],
     faithful.MALFORMED_PATH_LIST),
    (20, 0, np.r_[SOURCE_LEG_DIVISOR[:10], 0.0, SOURCE_LEG_DIVISOR[11:]],
     faithful.ZERO_DISPERSIVITY),
    (20, 5, SOURCE_LEG_DIVISOR, faithful.NO_OUTPUT),
    (20, 0, np.r_[SOURCE_LEG_DIVISOR[:6], 0.0, SOURCE_LEG_DIVISOR[7:]], faithful.NO_OUTPUT),
], ids=["no closed form", "negative terms", "NaN length", "zero dispersivity", "invalid method",
        "element 6 zero"])
def test_special_results(terms, method, path_list, special):
    assert bits(faithful.manypath(10.0, 0.0, 1.0, 8.0, method, terms, path_list)) == bits(special)
    cells = faithful.manypath_array([5.0, 10.0], 0.0, 1.0, 8.0, method, terms, [path_list])
    assert all(bits(cell) == bits(special) for cell in cells.ravel())


def test_misplaced_solubility_source_raises_in_the_contour_mode_only():
    # In C the contour mode ends the process; the closed form reads the
    # record as a divisor.
    chain = np.r_[SOURCE_LEG_DIVISOR, -2, 10, 0.3, 0, 10, 0, 1, 1, 1, 1]
    with pytest.raises(ValueError, match="not the first record; the drop-in library would end"):
        faithful.manypath(10.0, 0.0, 1.0, 8.0, 0, 20, chain)
    with pytest.raises(ValueError, match="row 1: the solubility-limited source at element 17"):
        faithful.manypath_array([10.0], 0.0, 1.0, 8.0, 0, 20,
                                np.vstack([np.r_[SOURCE_LEG_DIVISOR, np.zeros(10)], chain]))
    two_legs_chain = np.r_[SOURCE_LEG_DIVISOR[:14], -2, 3, 2.0]
    assert bits(faithful.manypath(10.0, 0.0, 1.0, 8.0, 0, 0, two_legs_chain)) == \
        bits(c_reference.manypath(10.0, 0.0, 1.0, 8.0, 0, 0, two_legs_chain))


@pytest.mark.parametrize("call, error, fragment", [
    (lambda: faithful.manypath(10.0, 0, 1, 8, 0, 20, SOURCE_LEG_DIVISOR[:16]), ValueError,
     "the divisor at element 14 reads 3 elements, to element 16, but only 16 exist"),
    (lambda: faithful.manypath(10.0, 0, 1, 8, 0, 20, SOURCE_LEG_DIVISOR[:6]), ValueError,
     "path_list has 6 elements"),
    (lambda: faithful.manypath(10.0, 0, 1, 8, 0, 20, np.zeros(70000)), ValueError,
     "path_list has 70000 elements"),
    (lambda: faithful.manypath(10.0, 0, 1, 8, 0, 20, [SOURCE_LEG_DIVISOR]), ValueError,
     "path_list must be 1-D"),
    (lambda: faithful.manypath(10.0, 0, 1, 8, 0, 20.0, SOURCE_LEG_DIVISOR), TypeError,
     "terms must be an integer that fits in 32 bits, got 20.0"),
    (lambda: faithful.manypath(10.0, 0, 1, 8, 2**31, 20, SOURCE_LEG_DIVISOR), ValueError,
     "method must be an integer that fits in 32 bits, got 2147483648"),
    (lambda: faithful.manypath("10", 0, 1, 8, 0, 20, SOURCE_LEG_DIVISOR), TypeError,
     "time must be a number, got '10'"),
    (lambda: faithful.manypath(10.0, 0, 1, 8, 0, 20, ["a"] * 7), TypeError,
     "path_list must be an array of numbers, got ['a', 'a', 'a', 'a', 'a', 'a', ...]"),
    (lambda: faithful.manypath_array([[1.0]], 0, 1, 8, 0, 20, [SOURCE_LEG_DIVISOR]), ValueError,
     "times must be 1-D"),
    (lambda: faithful.manypath_array([1.0], 0, 1, 8, 0, 20, SOURCE_LEG_DIVISOR), ValueError,
     "path_rows must be 2-D"),
    (lambda: faithful.manypath_array([1.0], 0, 1, 8, 0, 20, [SOURCE_LEG_DIVISOR], length=70000),
     ValueError, "length must be 0 to 65535"),
    (lambda: faithful.manypath_array([1.0], 0, 1, 8, 0, 20, [SOURCE_LEG_DIVISOR[:5]]), ValueError,
     "element 6 is read by every call"),
], ids=["record past the end", "too short", "too long", "2-D list", "float terms",
        "method too big", "string time", "strings", "2-D times", "1-D rows", "length too big",
        "stride below 7"])
def test_refused_before_the_call(call, error, fragment):
    with pytest.raises(error) as raised:
        call()
    assert fragment in str(raised.value)


def test_a_list_the_library_does_not_walk_is_not_refused():
    # Element 6 not positive: the library returns 0 without walking, so a
    # record past the end is never read.
    chain = np.r_[SOURCE_LEG_DIVISOR[:6], 0.0, SOURCE_LEG_DIVISOR[7:16]]
    assert bits(faithful.manypath(10.0, 0, 1, 8, 0, 20, chain)) == bits(0.0)


def test_a_walk_may_read_on_into_the_next_row_as_in_c():
    # Length 17 and stride 10: row 0's walk reads on into row 1, as C allows
    # (row 1's own walk creeps on by its fractional lengths into row 2, where
    # it ends as malformed; row 2 is not walked); one row alone has nothing
    # after it to read.
    rows = np.zeros((3, 10))
    rows.ravel()[:17] = SOURCE_LEG_DIVISOR
    expected = c_reference.manypath_array([10.0], 0, 1, 8, 0, 20, rows, 17)
    got = faithful.manypath_array([10.0], 0, 1, 8, 0, 20, rows, length=17)
    assert same_bits(got, expected)
    assert bits(got[0, 0]) == bits(c_reference.manypath(10.0, 0, 1, 8, 0, 20, SOURCE_LEG_DIVISOR))
    with pytest.raises(ValueError, match="row 0: the dispersive leg at element 7 reads 7 "
                                         "elements, to element 13, but only 10 exist"):
        faithful.manypath_array([10.0], 0, 1, 8, 0, 20, rows[:1], length=17)


def test_empty_batches_write_nothing():
    assert faithful.manypath_array([], 0, 1, 8, 0, 20, [SOURCE_LEG_DIVISOR]).shape == (1, 0)
    assert faithful.manypath_array([1.0], 0, 1, 8, 0, 20, np.zeros((0, 17))).shape == (0, 1)


def test_a_chain_may_stand_for_its_path_list(examples):
    chain = velk.load(examples / "source-leg-divisor.json")
    assert bits(faithful.manypath(10.0, 0, 1, 8, 0, 20, chain)) == \
        bits(c_reference.manypath(10.0, 0, 1, 8, 0, 20, SOURCE_LEG_DIVISOR))
