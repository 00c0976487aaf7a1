#!/usr/bin/env python3
"""Writes the accurate engine fuzz target's seed corpus (fuzz/accurate/corpus/)
and its regressions (fuzz/accurate/regressions/): every input the attack on
the engine found, each one evaluation in the target's input encoding (see
the comment at the top of accurate_engine_fuzzer.cpp): a header of entry,
time count and element count, then the tolerance, the times and the path
list's elements, each as one value token.

Run from anywhere: python3 fuzz/accurate/make_corpus.py
"""
import math
import os
import struct
import sys

INF = float("inf")
NAN = float("nan")
DBL_MAX = sys.float_info.max

# SpecialValues of accurate_engine_fuzzer.cpp, in the same order.
SPECIAL_VALUES = [
    0.0, -0.0, 1.0, -1.0, -2.0, 2.0, 0.5, 7.0,
    10.0, 3.0, 1e-300, 5e-324, 1e300, 1e308, DBL_MAX, INF,
    -INF, NAN, 1e-310, 65535.0, 1e-56, 1e121, 0.1, 0.01,
    100.0, 1e-17, 20.0, 4.0, 5.0, 0.001, 1e6, 1e-12,
]
EVALUATE, GRADIENT, BATCH = 0, 1, 2
# The decay chain's entries (from 192: 192 + entry % 3) and the tokens that
# stand for its kind codes there.
DECAY, DECAY_GRADIENT, DECAY_GRADIENT_WITHOUT_SLOPES = 192, 193, 194
DECAY_LEG_TOKEN, DECAY_SOURCE_TOKEN = 12.75, 12.875
RECORD_ELEMENTS = 7
LONG_LIST_TAG = 200
LONG_LIST_BASE = 190
RAW_TAG = 240


def same(a, b):
    return struct.pack("<d", a) == struct.pack("<d", b)


def token(value):
    for index, special in enumerate(SPECIAL_VALUES):
        if same(value, special):
            return bytes([index])
    eighths = value * 8
    if math.isfinite(value) and eighths == int(eighths) and -104 <= eighths <= 103:
        return bytes([136 + int(eighths)])
    return bytes([RAW_TAG]) + struct.pack("<d", value)


def length_byte(length):
    if 0 <= length - RECORD_ELEMENTS < LONG_LIST_TAG:
        return length - RECORD_ELEMENTS
    assert length % RECORD_ELEMENTS == 0, length
    byte = length // RECORD_ELEMENTS + LONG_LIST_BASE
    assert LONG_LIST_TAG <= byte <= 255, length
    return byte


def seed(entry, times, elements, tolerance=0.0):
    assert 1 <= len(times) <= 4
    data = bytes([entry, len(times) - 1, length_byte(len(elements))])
    for value in [tolerance] + list(times) + list(elements):
        data += token(value)
    return data


def source(k, decay, inventory, start, amplitude):
    return [0, 7, k, decay, inventory, start, amplitude]


def leg(v, alpha, retardation, mu, length):
    return [1, 7, v, alpha, retardation, mu, length]


def divisor(d):
    return [-1, 3, d]


def solubility(k, decay, inventory, start, amplitude, c1, c2, c3):
    return [-2, 10, k, decay, inventory, start, amplitude, c1, c2, c3]


def decay_source(start, amplitude, members):
    """members: (decay, inventory, rate, branching) per member."""
    record = [DECAY_SOURCE_TOKEN, 5 + 4 * len(members), len(members), start, amplitude]
    for m in members:
        record += list(m)
    return record


def decay_leg(v, alpha, length, retardations):
    return [DECAY_LEG_TOKEN, 5 + len(retardations), v, alpha, length] + list(retardations)


def matrix_leg(v, alpha, r, mu, length, b, porosity, dm, rm, depth):
    return [101, 12, v, alpha, r, mu, length, b, porosity, dm, rm, depth]


def exchange_leg(v, alpha, r, mu, length, omega, beta):
    return [102, 9, v, alpha, r, mu, length, omega, beta]


def seeds():
    src = source(0.1, 0.02, 2, 0, 3)
    chain = src + leg(1, 0.5, 1, 0.01, 10) + divisor(2)
    sol = solubility(0.3, 0.01, 10, 5, 2, 1, 1.5, 1)
    yield "source_alone", seed(EVALUATE, [5, 10], src)
    yield "chain_curve", seed(EVALUATE, [2, 10, 30, 100], chain)
    yield "chain_gradient", seed(GRADIENT, [10, 30], chain)
    yield "chain_batch", seed(BATCH, [10, 30], chain)
    yield "solubility_chain", seed(EVALUATE, [10, 40], sol + leg(1, 0.5, 1, 0.01, 10))
    yield "solubility_gradient", seed(GRADIENT, [40], sol + leg(1, 0.5, 1, 0.01, 10))
    yield "two_legs", seed(EVALUATE, [5, 12, 20], src + leg(1, 0.05, 1, 0.01, 10) + leg(2, 0.1, 1.5, 0, 5))
    yield "matrix_leg", seed(EVALUATE, [50, 500], src + matrix_leg(1, 0.5, 1, 0, 10, 0.001, 0.1, 1e-3, 1, 0.5))
    yield "exchange_leg", seed(GRADIENT, [50], src + exchange_leg(1, 0.5, 1, 0, 10, 0.1, 2))
    yield "tight_tolerance", seed(EVALUATE, [10], chain, tolerance=1e-15)
    # Decay chains: parent and daughters, equal and distinct constants, a
    # steep leg, a delayed start, two legs and a divisor.
    three = decay_source(0, 1, [(2.82e-6, 1, 1e-4, 1), (9.2e-6, 0, 1e-5, 1), (4.33e-4, 0, 1e-3, 1)])
    yield "decay_three_members", seed(
        DECAY, [200, 1000, 5000], three + decay_leg(1, 10, 500, [2, 50, 5]))
    two = decay_source(0, 1, [(1e-3, 1, 0.05, 1), (1e-2, 0, 0.05, 1)])
    yield "decay_steep_gradient", seed(DECAY_GRADIENT, [195, 245], two + decay_leg(1, 0.1, 200, [1, 1.2]))
    equal = decay_source(50, 2, [(1e-3, 1, 1e-2, 1), (1e-3, 0.5, 1e-2, 0.5), (1e-3, 0, 1e-2, 1)])
    yield "decay_equal_constants", seed(
        DECAY_GRADIENT_WITHOUT_SLOPES, [120, 400],
        equal + decay_leg(1, 2, 50, [1, 1, 1]) + divisor(4) + decay_leg(2, 1, 30, [1, 2, 1]))
    ten = decay_source(0, 1, [(1e-3 * (1 + m), 1 if m == 0 else 0, 1e-3, 1) for m in range(10)])
    yield "decay_ten_members", seed(DECAY, [50, 500], ten + decay_leg(1, 2, 100, [1] * 10))


# Every input the attack on the engine found (the tests in
# tests/accurate/hostile_input_test.cpp hold the same).
def regressions():
    yield "record_at_last_element", seed(EVALUATE, [10], [0, 7, 0.1, 0, 2, 0, 3, 1])
    yield "leg_alone_tiny_times", seed(EVALUATE, [1e-300, 1e-200], [1, 7, 1, 1, 1, 0, 1])
    yield "largest_inventory_largest_time", seed(
        EVALUATE, [DBL_MAX], [0, 7, 2, 0, DBL_MAX, 0, 12, -1, 3, 2])
    yield "subnormal_divisor", seed(EVALUATE, [10], [0, 7, 0.1, 0, 2, 0, 3, -1, 3, 1e-310])
    yield "inventory_near_largest", seed(
        EVALUATE, [1, 10, 40], [0, 7, 1, 0, 1e308, 0, 10] + leg(1, 0.5, 1, 0, 10))
    stale = [0, 7, 0.1, 0, 2, 0, 3] + leg(1, 0.001, 1, 0, 10)
    yield "gradient_row_after_value", seed(GRADIENT, [100, 1e-56], stale)
    yield "gradient_row_of_zero", seed(GRADIENT, [5.0978941156238473e-57], stale)
    yield "gradient_tiny_tolerance", seed(
        GRADIENT, [480],
        solubility(0.1, 0.01, 5, 0, 1, 0.2, 1, 1) + leg(1, 0.5, 1, 0, 10) + leg(1, 0.1, 1, 0, 3),
        tolerance=1e-300)
    late_plateau = solubility(1.5717e-4, 0.01, 5, 1, 1, 0.5, 1, 1) + leg(1, 0.5, 1, 0.01, 10)
    yield "late_plateau_value", seed(EVALUATE, [5.16e121], late_plateau)
    yield "late_plateau_gradient", seed(GRADIENT, [5.16e121], late_plateau)
    yield "batch_row_after_value", seed(BATCH, [100, 1e-56], stale)
    # Decay chains (tests/accurate/decay_hostile_input_test.cpp holds the
    # same): a steep leg whose daughter's retardation is 4e-304 (its plan's
    # node count was not a number, cast to int), divisors whose product
    # leaves the double range (refused as out of range), and an amplitude
    # and inventory whose product did (its outflows silently 0).
    two = decay_source(0, 1, [(1e-3, 1, 0.05, 1), (1e-2, 0, 0.05, 1)])
    yield "decay_tiny_retardation_steep_leg", seed(
        DECAY_GRADIENT, [195, 245], two + decay_leg(1, 0.1, 200, [1, 3.8585012869547285e-304]))
    plain_leg = decay_leg(1, 1, 20, [1, 2])
    yield "decay_divisors_below_the_smallest_double", seed(
        DECAY_GRADIENT, [10, 40], two + plain_leg + divisor(1e-200) + divisor(1e-200))
    # a k beyond the double range: one member of a = k = 1e300 (refused as
    # not finite), and a = k = 1e-200 with M = 1e250 beside a daughter's
    # ordinary rate (its outflows silently 0).
    huge = decay_source(0, 1e300, [(1e-3, 1, 1e300, 1)])
    yield "decay_one_member_huge_release", seed(DECAY_GRADIENT, [10, 25], huge + decay_leg(1, 1, 20, [1]))
    slow = decay_source(0, 1e-200, [(1e-3, 1e250, 1e-200, 0), (5e-3, 0, 2e-2, 1)])
    yield "decay_tiny_release_rate", seed(DECAY_GRADIENT, [10, 25], slow + plain_leg)
    # A leg of length 65535 whose parent's retardation is 8e-298: three
    # members at two times spent every row's budget, 35 s under the
    # sanitizers (the gradient is now taken at one time, 16 s); here two
    # members, 2 s, so that the replay stays well within its timeout.
    pair = decay_source(50, 2, [(1e-3, 1, 1e-2, 1), (1e-3, 0.5, 1e-2, 0.5)])
    yield "decay_tiny_retardation_long_leg", seed(
        DECAY_GRADIENT_WITHOUT_SLOPES, [120, 400],
        pair + decay_leg(1, 2, 50, [1, 1]) + divisor(4) +
        decay_leg(2, 1, 65535, [7.761020251472768e-298, 2]))
    tiny = decay_source(0, 1e-150, [(1e-3, 1e-300, 1e-2, 1), (5e-3, 0, 2e-2, 1)])
    yield "decay_tiny_outflows_over_tiny_divisors", seed(
        DECAY_GRADIENT_WITHOUT_SLOPES, [10, 40], tiny + plain_leg + divisor(1e-200) + divisor(1e-200))


def write(folder, items):
    os.makedirs(folder, exist_ok=True)
    for name, data in items:
        with open(os.path.join(folder, name + ".bin"), "wb") as f:
            f.write(data)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    write(os.path.join(here, "corpus"), seeds())
    write(os.path.join(here, "regressions"), regressions())


if __name__ == "__main__":
    main()
