#!/usr/bin/env python3
"""Writes the seed corpus of entry_points_fuzzer into fuzz/corpus/.

Each seed is one evaluation in the fuzzer's input encoding (see the comment
at the top of entry_points_fuzzer.cpp): a header of node count, method and
element count, then time, shift, aspect, scale and the path list's elements,
each as one value token.  Run from anywhere: python3 fuzz/make_corpus.py
"""
import math
import os
import struct

INF = float("inf")
NAN = float("nan")

# kMethods and kSpecialValues of entry_points_fuzzer.cpp, in the same order.
METHODS = [0, 1, -1, 2, -2, 7, -2**31, 2**31 - 1]
SPECIAL_VALUES = [
    0.0, -0.0, 1.0, -1.0, -2.0, 2.0, 0.5, 0.25,
    7.0, 7.5, 10.0, 3.0, 1e-10, 1e-300, 5e-324, 1e300,
    -1e300, INF, -INF, NAN, 65535.0, 65536.0, 2147483647.5, 2147483648.0,
    -2147483648.5, -2147483649.0, 1.0 / 65536.0, 0.1, 0.01, 20.0, 100.0, 1e-17,
]
LARGE_COUNT_TAG = 224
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


def seed(terms, method, count, time, elements, shift=0.0, aspect=1.0, scale=8.0):
    assert -1 <= terms <= 16
    data = bytes([terms + 1, METHODS.index(method)])
    if count < LARGE_COUNT_TAG:
        data += bytes([count])
    else:
        data += bytes([LARGE_COUNT_TAG]) + struct.pack("<H", count)
    for value in [time, shift, aspect, scale] + list(elements):
        data += token(value)
    return data


def source(k, decay, inventory, start, amplitude):
    return [0, 7, k, decay, inventory, start, amplitude]


def leg(v, alpha, retardation, mu, length):
    return [1, 7, v, alpha, retardation, mu, length]


def divisor(d):
    return [-1, 3, d]


def solubility(k, decay, inventory, start, amplitude, c7, c8, c9):
    return [-2, 10, k, decay, inventory, start, amplitude, c7, c8, c9]


def seeds():
    src = source(0.1, 0.02, 2, 0, 3)
    delayed = source(0.1, 0.02, 2, 3, 3)
    chain = src + leg(1, 0.5, 1, 0.01, 10) + divisor(2)
    sol = solubility(0.3, 0.01, 10, 5, 2, 1, 1.5, 1)
    sixteenth = 1.0 / 65536.0
    yield "source_direct", seed(16, 0, 7, 10, delayed)
    yield "chain_forward", seed(16, 1, 17, 10, chain)
    yield "chain_closed_form", seed(0, 7, 17, 10, chain)
    yield "solubility_two_passes_backward", seed(16, -1, 10, 28.72222222222222, sol)
    yield "solubility_depleted_invalid_method", seed(
        8, 7, 10, 25, solubility(0.3, 0.5, 10, 20, 2, 1, 1.5, 1))
    yield "zero_first_length", seed(8, 0, 7, 10, [0, 0] + src[2:])
    yield "visit_bound", seed(
        4, 0, 8, 10, [0, 7 + sixteenth] + src[2:] + [-1, sixteenth, 1])
    yield "quarter_lengths", seed(4, 1, 100, 10, src + [0.25] * 99)
    yield "nan_start_before_zero_leg", seed(
        16, 0, 14, 10, source(0.1, 0.02, 2, NAN, 3) + leg(1, 0, 1, 0.01, 10))
    yield "large_count_far_start", seed(
        2, 0, 65535, 10, [0, 30000.5] + src[2:])
    yield "misplaced_solubility", seed(16, 0, 17, 10, src + sol)
    yield "solubility_as_divisor_closed_form", seed(0, 0, 17, 10, src + sol)
    yield "negative_terms", seed(-1, 0, 7, 10, src)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    corpus = os.path.join(here, "corpus")
    os.makedirs(corpus, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(corpus, name + ".bin"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
