"""velk.plot: a breakthrough curve written to a file, its labels and axes,
and the error band only where it is visible."""
import matplotlib.pyplot as plt
import numpy as np
import pytest
from matplotlib.collections import PolyCollection

import velk
from velk import Chain, Dispersive, FirstOrderSource
from velk.evaluate import Evaluation

CHAIN = Chain([FirstOrderSource(rate=0.1, inventory=2, amplitude=3),
               Dispersive(velocity=1, dispersivity=0.5, decay=0.01, length=10)], name="one leg")
TIMES = np.linspace(1.0, 60.0, 30)


@pytest.fixture(autouse=True)
def close_figures():
    yield
    plt.close("all")


def bands(ax):
    return [c for c in ax.collections if isinstance(c, PolyCollection)]


def made_up_result(errors):
    # Values and errors chosen here, not computed: the band depends on them only.
    values = np.linspace(1.0, 2.0, TIMES.size)
    return Evaluation(values, np.asarray(errors, dtype=float), 0, CHAIN, 1e-12, TIMES)


def test_a_chain_plotted_to_a_png_file(tmp_path):
    ax = velk.plot(CHAIN, TIMES, time_unit="y", value_unit="mol/y", log_x=True)
    path = tmp_path / "breakthrough.png"
    ax.figure.savefig(path)
    assert path.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert ax.get_xlabel() == "time (y)" and ax.get_ylabel() == "output (mol/y)"
    assert ax.get_xscale() == "log" and ax.get_yscale() == "linear"
    assert ax.get_title() == "one leg"
    line = ax.get_lines()[0]
    np.testing.assert_array_equal(line.get_xdata(), TIMES)
    np.testing.assert_array_equal(line.get_ydata(), velk.evaluate(CHAIN, TIMES).values)


def test_labels_without_units_and_a_given_axes():
    _, ax = plt.subplots()
    assert velk.plot(CHAIN, TIMES, ax=ax, label="mine") is ax
    assert ax.get_xlabel() == "time" and ax.get_ylabel() == "output"
    assert ax.get_legend().get_texts()[0].get_text() == "mine"


def test_the_error_band_is_drawn_only_where_it_is_visible():
    errors = np.full(TIMES.size, 1e-9)
    errors[10:14] = 0.05  # above a thousandth of the peak (2.0)
    ax = velk.plot(made_up_result(errors))
    (band,) = bands(ax)
    xs = band.get_paths()[0].vertices[:, 0]
    assert xs.min() >= TIMES[9] and xs.max() <= TIMES[14]


def test_no_band_where_the_errors_are_invisible():
    assert bands(velk.plot(made_up_result(np.full(TIMES.size, 1e-9)))) == []


def test_log_output_axis_leaves_zeros_out():
    result = made_up_result(np.zeros(TIMES.size))
    result.values[:3] = 0.0
    ax = velk.plot(result, log_y=True)
    assert ax.get_yscale() == "log"
    assert np.isnan(ax.get_lines()[0].get_ydata()[:3]).all()


@pytest.mark.parametrize("call, fragment", [
    (lambda: velk.plot(CHAIN), "times to evaluate the chain at are needed"),
    (lambda: velk.plot(made_up_result(np.zeros(TIMES.size)), TIMES), "times are given by the result"),
])
def test_plot_refusals(call, fragment):
    with pytest.raises(TypeError, match=fragment):
        call()
