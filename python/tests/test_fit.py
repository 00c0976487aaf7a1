"""velk.fit: known parameters recovered from synthetic noisy data within
their reported 95 % intervals (repeated trials, fixed seed), standard errors
against a Jacobian of central differences, the report of a fit that does not
converge and of parameters the data cannot tell apart, the fit chain files,
bad data refused with the line of the file, the plot, and the README's
example."""
import json
import re
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest

import velk
from conftest import EXAMPLES, REPOSITORY
from velk import Chain, Dispersive, FirstOrderSource
from velk.fit_chain import load_fit_chain

SOURCE = FirstOrderSource(rate=0.5, inventory=10, amplitude=1)
TRUE = {"1.velocity": 0.8, "1.dispersivity": 0.6, "1.decay": 0.005}
TRUE_CHAIN = Chain([SOURCE, Dispersive(velocity=0.8, dispersivity=0.6, decay=0.005,
                                       length=12)])
TIMES = np.linspace(1.0, 60.0, 100)
FREE = {"1.velocity": {"fit": 0.5, "low": 0.01, "high": 10, "log": True},
        "1.dispersivity": {"fit": 2.0, "low": 0.01, "high": 20, "log": True},
        "1.decay": {"fit": 0.02, "low": 0.0, "high": 1.0}}
TRIALS = 30


def synthetic(rng, *, relative=0.04, floor=0.002, chain=TRUE_CHAIN, times=TIMES):
    values = velk.evaluate(chain, times).values
    sigma = relative * values + floor * values.max()
    return values + rng.normal(0.0, sigma), sigma


def start_chain():
    return Chain([SOURCE, Dispersive(velocity=1, dispersivity=1, decay=0.01, length=12)])


@pytest.mark.parametrize("weighted", [True, False], ids=["sigma given", "no sigma"])
def test_known_parameters_within_their_95_percent_intervals(weighted):
    rng = np.random.default_rng(15)
    covered = dict.fromkeys(TRUE, 0)
    for _ in range(TRIALS):
        if weighted:
            measured, sigma = synthetic(rng)
            data = (TIMES, measured, sigma)
        else:   # equal errors: the residual variance estimates sigma
            measured, _ = synthetic(rng, relative=0.0, floor=0.02)
            data = (TIMES, measured)
        result = velk.fit(data, start_chain(), free=FREE)
        assert result.converged, result
        for p in result.parameters:
            covered[p.label] += p.interval[0] <= TRUE[p.label] <= p.interval[1]
    for label, count in covered.items():
        assert count >= 0.9 * TRIALS, f"{label}: true value inside {count} of {TRIALS} intervals"


def test_standard_errors_and_goodness_of_fit_from_the_chain_at_the_estimates():
    rng = np.random.default_rng(7)
    measured, sigma = synthetic(rng)
    result = velk.fit((TIMES, measured, sigma), start_chain(), free=FREE)
    estimates = result.estimates
    # The Jacobian by central differences of velk.evaluate at the estimates.
    columns = []
    for label, value in estimates.items():
        h = 1e-5 * value
        plus = result.chain.with_parameters({label: value + h})
        minus = result.chain.with_parameters({label: value - h})
        columns.append((velk.evaluate(plus, TIMES).values
                        - velk.evaluate(minus, TIMES).values) / (2 * h) / sigma)
    jacobian = np.column_stack(columns)
    covariance = np.linalg.inv(jacobian.T @ jacobian)
    np.testing.assert_allclose([p.std_error for p in result.parameters],
                               np.sqrt(np.diag(covariance)), rtol=1e-4)
    spread = np.sqrt(np.diag(covariance))
    np.testing.assert_allclose(result.correlation, covariance / np.outer(spread, spread),
                               rtol=1e-4, atol=1e-6)
    fitted = velk.evaluate(result.chain, TIMES).values
    np.testing.assert_allclose(result.residuals, measured - fitted, rtol=1e-12, atol=1e-15)
    chi_square = np.sum(((measured - fitted) / sigma) ** 2)
    assert result.chi_square == pytest.approx(chi_square, rel=1e-10)
    assert result.reduced_chi_square == pytest.approx(chi_square / (TIMES.size - 3), rel=1e-10)
    weights = sigma ** -2
    mean = np.sum(weights * measured) / np.sum(weights)
    assert result.r_squared == pytest.approx(
        1 - chi_square / np.sum(weights * (measured - mean) ** 2), rel=1e-10)


def test_a_fit_that_does_not_converge_says_so_with_its_last_iterate():
    rng = np.random.default_rng(3)
    measured, sigma = synthetic(rng)
    result = velk.fit((TIMES, measured, sigma), start_chain(), free=FREE, max_iterations=2)
    assert not result.converged
    assert "iteration limit (2)" in result.reason and result.iterations == 2
    report = result.to_dict()
    assert report["converged"] is False
    assert result.last_iterate == {p["label"]: p["estimate"] for p in report["parameters"]}
    assert result.last_iterate["1.velocity"] != FREE["1.velocity"]["fit"]
    assert all(p["std_error"] is None and p["interval"] is None for p in report["parameters"])
    assert "NOT CONVERGED" in repr(result) and "last iterate" in repr(result)
    json.dumps(report, allow_nan=False)


def test_velocity_and_retardation_together_are_not_identifiable():
    rng = np.random.default_rng(11)
    measured, sigma = synthetic(rng)
    data = (TIMES, measured, sigma)
    both = velk.fit(data, start_chain(), free={
        "1.velocity": {"fit": 0.5, "low": 0.01, "high": 10, "log": True},
        "1.retardation": {"fit": 1.5, "low": 0.1, "high": 10, "log": True},
        "1.dispersivity": FREE["1.dispersivity"]})
    assert both.converged, both
    assert both.not_identifiable == ["1.velocity", "1.retardation"]
    report = {p["label"]: p for p in both.to_dict()["parameters"]}
    assert report["1.velocity"]["std_error"] is None and not report["1.velocity"]["identifiable"]
    assert report["1.retardation"]["std_error"] is None
    assert "not identifiable: 1.velocity, 1.retardation" in repr(both)
    correlation = both.correlation_frame()
    assert np.isnan(correlation.loc["1.velocity", "1.dispersivity"])
    assert correlation.loc["1.dispersivity", "1.dispersivity"] == 1.0
    # The dispersivity is determined, as when the retardation is held fixed:
    # the data see the velocity only through velocity / retardation.
    one = velk.fit(data, start_chain(), free={
        "1.velocity": FREE["1.velocity"], "1.dispersivity": FREE["1.dispersivity"]})
    estimates = both.estimates
    assert estimates["1.velocity"] / estimates["1.retardation"] == pytest.approx(
        one.estimates["1.velocity"], rel=1e-5)
    assert both.estimates["1.dispersivity"] == pytest.approx(one.estimates["1.dispersivity"],
                                                            rel=1e-5)
    assert both.std_errors["1.dispersivity"] == pytest.approx(one.std_errors["1.dispersivity"],
                                                             rel=1e-4)


@pytest.mark.parametrize("pair, other", [
    (("0.amplitude", "0.inventory"), "1.dispersivity"),    # a source's release is a*M*...
    (("0.amplitude", "2.divisor"), "1.velocity"),          # the output is a / divisor * ...
])
@pytest.mark.parametrize("log", [True, False])
def test_parameters_entering_as_a_product_or_ratio_are_not_identifiable(pair, other, log):
    rng = np.random.default_rng(4)
    measured, sigma = synthetic(rng)
    chain = Chain([SOURCE, Dispersive(velocity=1, dispersivity=1, decay=0.005, length=12),
                   velk.Divisor(divisor=1.5)])
    free = {label: {"fit": 1.2, "low": 0.01, "high": 100, "log": log} for label in pair}
    free[other] = {"fit": 0.7, "low": 0.01, "high": 20, "log": log}
    result = velk.fit((TIMES, measured, sigma), chain, free=free)
    assert sorted(result.not_identifiable) == sorted(pair)
    assert np.isnan([result.std_errors[label] for label in pair]).all()
    assert np.isfinite(result.std_errors[other]) and result.std_errors[other] > 0


def test_fit_chain_file_equals_a_chain_with_free_parameters(tmp_path):
    rng = np.random.default_rng(5)
    measured, sigma = synthetic(rng)
    document = start_chain().to_json()
    document["chain"][1].update(
        velocity=FREE["1.velocity"], dispersivity=FREE["1.dispersivity"],
        decay=FREE["1.decay"])
    path = tmp_path / "fit.json"
    path.write_text(json.dumps(document))
    from_file = velk.fit((TIMES, measured, sigma), path)
    from_chain = velk.fit((TIMES, measured, sigma), start_chain(), free=FREE)
    assert from_file.estimates == from_chain.estimates
    assert [p.label for p in from_file.parameters] == list(FREE)
    # A plain chain file reads as the chain velk.load gives, with nothing free.
    plain = load_fit_chain(EXAMPLES / "solubility.json")
    assert plain.chain == velk.load(EXAMPLES / "solubility.json") and plain.free == ()


def test_a_capacity_factor_can_be_free():
    chain = Chain([velk.SolubilityLimitedSource(rate=0.3, decay=0.01, inventory=10, start=0,
                                                amplitude=2, capacity=(1, 1.5, 1)),
                   Dispersive(velocity=2, dispersivity=1, retardation=1.5, length=20)])
    # Few points: the engine's derivatives with respect to a solubility-limited
    # source's parameters are central differences of accurate values.
    times = np.array([12.0, 20.0, 30.0, 40.0, 55.0, 80.0])
    rng = np.random.default_rng(2)
    measured, sigma = synthetic(rng, chain=chain, times=times, relative=0.02)
    result = velk.fit((times, measured, sigma), chain.with_parameters({"0.capacity.1": 1.2}),
                      free={"0.capacity.1": {"low": 0.5, "high": 3}})
    assert result.converged
    (p,) = result.parameters
    assert (p.record, p.name) == (0, "capacity.1")
    assert p.interval[0] <= 1.5 <= p.interval[1]


@pytest.mark.parametrize("capacity, label, element, value", [
    ([1, {"fit": 1.2, "low": 0.5, "high": 3}, 1], "0.capacity.1", 8, 1.2),
    ({"fit": 0.7, "low": 0.1, "high": 3, "log": True}, "0.capacity.0", 7, 0.7),
])
def test_capacity_factors_in_a_fit_chain_file(tmp_path, capacity, label, element, value):
    document = velk.load(EXAMPLES / "solubility.json").to_json()
    document["chain"][0]["capacity"] = capacity
    path = tmp_path / "fit.json"
    path.write_text(json.dumps(document))
    fit_chain = load_fit_chain(path)
    (free,) = fit_chain.free
    assert (free.label, free.record, free.name, free.element) == (label, 0, label[2:], element)
    assert fit_chain.chain.path_list[element] == value == free.initial


def test_data_forms_and_replicated_times(tmp_path):
    rng = np.random.default_rng(9)
    measured, sigma = synthetic(rng)
    path = tmp_path / "data.csv"
    pd.DataFrame({"sigma": sigma, "time": TIMES, "value": measured, "note": "x"}).to_csv(
        path, index=False)
    frame = pd.DataFrame({"time": TIMES, "value": measured, "sigma": sigma})
    results = [velk.fit(data, start_chain(), free=FREE) for data in
               (path, frame, {"time": TIMES, "value": measured, "sigma": sigma})]
    results.append(velk.fit((TIMES, measured), start_chain(), free=FREE, sigma=sigma))
    assert all(result.estimates == results[0].estimates for result in results)
    twice = velk.fit((np.repeat(TIMES, 2), np.repeat(measured, 2), np.repeat(sigma, 2)),
                     start_chain(), free=FREE)
    assert twice.estimates == pytest.approx(results[0].estimates, rel=1e-6)
    assert twice.parameters[0].std_error == pytest.approx(
        results[0].parameters[0].std_error / np.sqrt(2), rel=1e-4)


GOOD_LINES = ["time,value,sigma", "1,0.5,0.1", "2,0.7,0.1", "3,0.6,0.1"]


@pytest.mark.parametrize("lines, line, words", [
    (GOOD_LINES[:3] + ["1.5,0.6,0.1"], 4, "increasing order"),
    (GOOD_LINES[:2] + ["2,0.7,-0.1"] + GOOD_LINES[3:], 3, "sigma is -0.1"),
    (GOOD_LINES[:2] + ["2,0.7,0"] + GOOD_LINES[3:], 3, "sigma is 0"),
    (GOOD_LINES[:3] + ["3,nan,0.1"], 4, "value is nan"),
    (GOOD_LINES[:1] + ["NaN,0.5,0.1"] + GOOD_LINES[2:], 2, "time is nan"),
    (GOOD_LINES[:2] + ["2,seven,0.1"], 3, "'seven' is not a number"),
    (GOOD_LINES[:2] + ["2,0.7"], 3, "2 fields"),
    (["# measured", "", "time,value,sigma", "1,0.5,0.1", "", "0.5,0.5,0.1"], 6,
     "increasing order"),
    (["time,amount", "1,2"], 1, "no 'value' column"),
])
def test_bad_data_refused_with_the_line_of_the_file(tmp_path, lines, line, words):
    path = tmp_path / "measured.csv"
    path.write_text("\n".join(lines) + "\n")
    with pytest.raises(ValueError) as caught:
        velk.fit(path, start_chain(), free=FREE)
    message = str(caught.value)
    assert message.startswith(f"{path}:{line}:"), message
    assert words in message, message


def test_bad_data_in_a_dataframe_names_the_row():
    frame = pd.DataFrame({"time": [1.0, 2.0, 3.0, 4.0, 5.0], "value": [1, 2, 3, 4, 5],
                          "sigma": [1, 1, -2, 1, 1]}, index=list("abcde"))
    with pytest.raises(ValueError, match=r"row 'c': sigma is -2"):
        velk.fit(frame, start_chain(), free=FREE)


@pytest.mark.parametrize("form, words", [
    ({"fit": 1, "low": 2, "high": 1}, '"low" 2 must be below "high" 1'),
    ({"fit": 5, "low": 0.1, "high": 2}, "initial value 5 lies outside"),
    ({"fit": 1, "low": 0.1, "hgh": 2}, "unknown key \"hgh\"; did you mean 'high'?"),
    ({"fit": 0, "low": 0, "high": 2, "log": True}, "must be positive for a log parameter"),
    ({"fit": 1, "low": -1, "high": 2}, "cannot be negative"),
    ({"low": 0.1, "high": 2}, '"fit" must be a number, got nothing'),
    ({"fit": "1", "low": 0.1, "high": 2}, '"fit" must be a number, got "1"'),
    ({"fit": 1, "log": "yes"}, '"log" must be true or false'),
])
def test_bad_free_parameters_refused(tmp_path, form, words):
    document = start_chain().to_json()
    document["chain"][1]["dispersivity"] = form
    path = tmp_path / "fit.json"
    path.write_text(json.dumps(document))
    with pytest.raises(ValueError) as caught:
        velk.fit((TIMES, np.ones_like(TIMES)), path)
    assert str(caught.value).startswith(f"{path}: 1.dispersivity (dispersive): "), caught.value
    assert words in str(caught.value)


@pytest.mark.parametrize("chain, free, words", [
    (TRUE_CHAIN, None, "no free parameter"),
    (TRUE_CHAIN, {"1.velcity": (0.1, 2)}, "did you mean '1.velocity'"),
    ([0, 7, 0.5, 0, 10, 0, 1, 1, 7, {"fit": 1}, 0.6, 1, 0, 12], None, "named records"),
    ({"chains": [[0, 7, 0.5, 0, 10, 0, 1]]}, None, "one chain"),
])
def test_chains_without_a_fit_refused(chain, free, words):
    with pytest.raises(ValueError, match=re.escape(words)):
        velk.fit((TIMES, np.ones_like(TIMES)), chain, free=free)


def test_more_points_than_free_parameters_needed():
    with pytest.raises(ValueError, match="3 data points for 3 free parameters: a fit needs more "
                                         "points than free parameters"):
        velk.fit(([1, 2, 3], [1, 2, 3]), start_chain(), free=FREE)


def test_example_recovers_the_parameters_it_was_made_from(tmp_path):
    result = velk.fit(EXAMPLES / "measured_breakthrough.csv", EXAMPLES / "fit-leg.json")
    assert result.converged
    report = result.to_dict()
    assert {(p["record"], p["name"]) for p in report["parameters"]} == {
        (1, "velocity"), (1, "dispersivity"), (1, "decay")}
    for p in result.parameters:
        assert p.interval[0] <= TRUE[p.label] <= p.interval[1], p
    assert 0.5 < result.reduced_chi_square < 2
    figure = result.plot(tmp_path / "fit.png")
    assert len(figure.axes) == 2
    assert (tmp_path / "fit.png").read_bytes()[:4] == b"\x89PNG"


def readme_fitting_example():
    text = (REPOSITORY / "README.md").read_text(encoding="utf-8")
    section = text.split("\n### From Python: `velk.fit`\n", 1)[1].split("\n## ", 1)[0]
    section = section.split("\n### ", 1)[0]
    blocks = re.findall(r"```python\n(.*?)```", section, flags=re.S)
    assert len(blocks) == 1, "the section on velk.fit holds one example"
    return blocks[0]


def test_readme_fitting_example(tmp_path):
    (tmp_path / "examples").symlink_to(EXAMPLES)
    done = subprocess.run([sys.executable, "-c", readme_fitting_example()], cwd=tmp_path,
                          capture_output=True, text=True,
                          env={"MPLBACKEND": "Agg", "PATH": "/usr/bin:/bin"})
    assert done.returncode == 0, done.stderr
    assert "1.dispersivity" in done.stdout and "converged" in done.stdout
    assert (tmp_path / "fit-leg.png").read_bytes()[:4] == b"\x89PNG"


def test_fits_in_several_threads_equal_the_fit_alone():
    # The interpreter lock is released during a fit: fits of different data
    # run at once in threads, each giving what it gives alone.
    from concurrent.futures import ThreadPoolExecutor
    rng = np.random.default_rng(21)
    data = [(TIMES,) + synthetic(rng) for _ in range(4)]
    alone = [velk.fit(d, start_chain(), free=FREE).to_dict() for d in data]
    with ThreadPoolExecutor(4) as pool:
        together = list(pool.map(lambda d: velk.fit(d, start_chain(), free=FREE).to_dict(), data))
    assert together == alone
    assert len({json.dumps(report["parameters"]) for report in alone}) == 4


@pytest.mark.parametrize("settings, error, words", [
    ({"confidence": 2}, ValueError, "the confidence must lie between 0 and 1, not 2"),
    ({"confidence": "0.9"}, TypeError, "confidence must be a number"),
    ({"max_iterations": 0}, ValueError, "the iteration limit must lie between 1 and 100000"),
    ({"max_iterations": True}, TypeError, "max_iterations must be a whole number"),
    ({"step_tolerance": -1.0}, ValueError, "cannot be negative"),
])
def test_bad_settings_refused_without_naming_a_file(settings, error, words):
    chain = EXAMPLES / "fit-leg.json"
    with pytest.raises(error) as caught:
        velk.fit(EXAMPLES / "measured_breakthrough.csv", chain, **settings)
    assert words in str(caught.value)
    assert "examples" not in str(caught.value), caught.value
