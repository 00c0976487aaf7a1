"""The package against the velk command-line tool of the reference build:
``velk eval`` and ``velk batch`` print full-precision values (17 significant
digits, which read back as the same doubles), so the package's values must
equal them bit for bit -- the accurate engine by default, the drop-in library
with --faithful (the tool's contour: direct sum, 20 nodes, scale 8)."""
import csv
import io

import numpy as np
import pandas as pd
import pytest

import velk
from velk import faithful

TIMES = [0.5, 2, 5, 7.25, 10, 20, 60, 200]
TIME_TEXT = ",".join(map(str, TIMES))
CHAIN_FILES = ["source.json", "source-leg-divisor.json", "solubility.json", "raw.json",
               "steep-front.json"]


def rows_of(text):
    return list(csv.reader(io.StringIO(text)))


def same_bits(a, b):
    a, b = np.asarray(a, dtype=float), np.asarray(b, dtype=float)
    return a.shape == b.shape and a.tobytes() == b.tobytes()


@pytest.mark.parametrize("name", CHAIN_FILES)
def test_eval_equals_the_accurate_engine(tool, examples, name):
    header, *table = rows_of(tool("eval", examples / name, "--times", TIME_TEXT, "--format", "csv"))
    assert len(header) == 3  # time, value, error
    columns = np.array(table, dtype=float).T
    result = velk.evaluate(velk.load(examples / name), TIMES)
    assert same_bits(columns[0], TIMES)
    assert same_bits(result.values, columns[1])
    assert same_bits(result.errors, columns[2])


@pytest.mark.parametrize("name", CHAIN_FILES)
def test_eval_faithful_equals_manypath(tool, examples, name):
    header, *table = rows_of(tool("eval", examples / name, "--times", TIME_TEXT, "--format", "csv",
                                  "--faithful"))
    assert len(header) == 2
    columns = np.array(table, dtype=float).T
    chain = velk.load(examples / name)
    values = [faithful.manypath(t, 0.0, 1.0, 8.0, faithful.DIRECT_SUM, 20, chain) for t in TIMES]
    assert same_bits(values, columns[1])


@pytest.fixture
def monte_carlo(examples):
    frame = pd.read_csv(examples / "monte-carlo.csv", comment="#")
    return frame, velk.load(examples / "source-leg-divisor.json")


def batch_table(tool, examples, *options):
    text = tool("batch", examples / "monte-carlo.csv", "--template",
                examples / "source-leg-divisor.json", "--times", TIME_TEXT, *options)
    return pd.read_csv(io.StringIO(text), float_precision="round_trip")


def test_batch_of_a_parameter_file_equals_evaluate_batch(tool, examples, monte_carlo):
    frame, template = monte_carlo
    table = batch_table(tool, examples)
    values, errors = velk.evaluate_batch(frame, TIMES, template=template)
    assert table["name"].tolist() == np.repeat(frame["name"], len(TIMES)).tolist()
    assert same_bits(table["time"], np.tile(TIMES, len(frame)))
    assert same_bits(table["value"], values.values.ravel())
    assert same_bits(table["error"], errors.values.ravel())


def test_batch_faithful_equals_manypath_array(tool, examples, monte_carlo):
    frame, template = monte_carlo
    table = batch_table(tool, examples, "--faithful")
    rows, _, _ = velk.path_rows(frame, template=template)
    cells = faithful.manypath_array(TIMES, 0.0, 1.0, 8.0, faithful.DIRECT_SUM, 20, rows)
    assert same_bits(table["value"], cells.ravel())
