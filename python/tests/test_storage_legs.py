"""The matrix-diffusion and mobile-immobile records: their path-list layout,
chain files (matrix_depth optional), values equal to the C engine's, and
refused parameters."""
import json

import numpy as np
import pytest

import velk
from c_reference import evaluate as accurate_evaluate

SOURCE = velk.FirstOrderSource(rate=0.1, inventory=2, amplitude=3)
MATRIX = velk.MatrixDiffusion(velocity=1, dispersivity=0.5, retardation=1.5, decay=0.01, length=10,
                              half_aperture=1e-3, matrix_porosity=0.05, matrix_diffusivity=1e-3,
                              matrix_retardation=1, matrix_depth=0.02)
EXCHANGE = velk.MobileImmobile(velocity=1, dispersivity=0.5, retardation=1.5, decay=0.01,
                               length=10, exchange_rate=0.3, immobile_capacity=2)


@pytest.mark.parametrize("leg, elements", [
    (MATRIX, [101, 12, 1, 0.5, 1.5, 0.01, 10, 1e-3, 0.05, 1e-3, 1, 0.02]),
    (EXCHANGE, [102, 9, 1, 0.5, 1.5, 0.01, 10, 0.3, 2]),
])
def test_records_lay_out_as_the_engine_reads_them(leg, elements):
    assert leg.elements() == [float(e) for e in elements]
    assert velk.Chain([SOURCE, leg]).path_list[7:].tolist() == [float(e) for e in elements]


@pytest.mark.parametrize("leg", [MATRIX, EXCHANGE])
def test_values_equal_the_c_engine(leg):
    chain = velk.Chain([SOURCE, leg, velk.Divisor(divisor=2)])
    times = np.array([5.0, 12.0, 30.0, 100.0])
    values, errors = velk.evaluate(chain, times)
    c_values, c_errors, status = accurate_evaluate(chain.path_list, times)
    assert status == 0
    np.testing.assert_array_equal(values, c_values)
    np.testing.assert_array_equal(errors, c_errors)


def test_chain_file_may_leave_out_the_matrix_depth(tmp_path):
    record = {"kind": "matrix-diffusion", "velocity": 1, "dispersivity": 0.5, "retardation": 1.5,
              "decay": 0.01, "length": 10, "half_aperture": 1e-3, "matrix_porosity": 0.05,
              "matrix_diffusivity": 1e-3, "matrix_retardation": 1}
    path = tmp_path / "matrix.json"
    path.write_text(json.dumps({"name": "m", "chain": [SOURCE.to_json(), record]}))
    chain = velk.load(path)
    assert chain.records[1] == MATRIX.replace(matrix_depth=0.0)


@pytest.mark.parametrize("kind, changes, fragment", [
    (velk.MatrixDiffusion, dict(matrix_porosity=-0.1), "must not be negative"),
    (velk.MatrixDiffusion, dict(half_aperture=0.0), "must be positive"),
    (velk.MatrixDiffusion, dict(matrix_porosity=1.5), "at most 1"),
    (velk.MobileImmobile, dict(exchange_rate=-1.0), "must not be negative"),
])
def test_bad_parameters_are_refused(kind, changes, fragment):
    base = MATRIX if kind is velk.MatrixDiffusion else EXCHANGE
    with pytest.raises(ValueError, match=fragment):
        base.replace(**changes)
