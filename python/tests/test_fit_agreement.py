"""velk.fit against velk fit of the reference build: the two run the one fit
of the project (src/fitting), so on the same files and settings the
document ``velk fit --format json`` writes equals ``velk.fit(...).to_dict()``
in every field and every bit -- estimates, standard errors, intervals,
correlations, goodness of fit, residuals, how the iteration ended -- and a
problem that cannot be fitted is refused in the same words."""
import json
import os
import subprocess
from pathlib import Path

import numpy as np
import pytest

import velk
from velk import Chain, Dispersive, FirstOrderSource

SOURCE = FirstOrderSource(rate=0.5, inventory=10, amplitude=1)
TRUE_CHAIN = Chain([SOURCE, Dispersive(velocity=0.8, dispersivity=0.6, decay=0.005, length=12)])
TIMES = np.linspace(1.0, 60.0, 100)
FREE = {"velocity": {"fit": 0.5, "low": 0.01, "high": 10, "log": True},
        "retardation": {"fit": 1.5, "low": 0.1, "high": 10, "log": True},
        "dispersivity": {"fit": 2.0, "low": 0.01, "high": 20, "log": True},
        "decay": {"fit": 0.02, "low": 0.0, "high": 1.0}}


@pytest.fixture(scope="module")
def velk_fit():
    """Runs velk fit of VELK_REFERENCE_BUILD: (exit status, stdout, stderr)."""
    build = os.environ.get("VELK_REFERENCE_BUILD")
    path = Path(build) / "tools" / "velk" / "velk" if build else None
    if path is None or not path.exists():
        pytest.skip("velk fit needs VELK_REFERENCE_BUILD, a CMake build folder with the tool")

    def run(*arguments):
        done = subprocess.run([str(path), "fit", *map(str, arguments)], capture_output=True,
                              text=True)
        return done.returncode, done.stdout, done.stderr
    return run


def write_case(folder, free, *, weighted, seed):
    """A synthetic data file from the true chain plus noise, and a fit chain
    file freeing ``free`` (names of the leg's parameters)."""
    rng = np.random.default_rng(seed)
    values = velk.evaluate(TRUE_CHAIN, TIMES).values
    sigma = 0.04 * values + 0.002 * values.max() if weighted else 0.02 * values.max() + 0 * values
    measured = values + rng.normal(0.0, sigma)
    data = folder / f"data{seed}.csv"
    with data.open("w") as out:
        out.write("time,value,sigma\n" if weighted else "time,value\n")
        for t, v, s in zip(TIMES, measured, sigma):
            out.write(f"{t!r},{v!r},{s!r}\n" if weighted else f"{t!r},{v!r}\n")
    document = Chain([SOURCE, Dispersive(velocity=1, dispersivity=1, decay=0.01,
                                         length=12)]).to_json()
    document["chain"][1].update({name: FREE[name] for name in free})
    chain = folder / f"chain{seed}.json"
    chain.write_text(json.dumps(document))
    return data, chain


# label, free parameters (None: the bundled example), weighted, seed,
# velk fit's options and velk.fit's keywords alike, the exit status.
CASES = [
    ("the bundled example", None, True, 0, {}, 0),
    ("unweighted, velocity, dispersivity and decay", ("velocity", "dispersivity", "decay"),
     False, 2, {}, 0),
    ("velocity and retardation not identifiable", ("velocity", "retardation", "dispersivity"),
     True, 11, {}, 0),
    ("stopped at the iteration limit", ("velocity", "dispersivity", "decay"), True, 3,
     {"max_iterations": 2}, 3),
    ("other confidence and tolerance", ("velocity", "dispersivity", "decay"), True, 4,
     {"confidence": 0.9, "tolerance": 1e-10}, 0),
]


@pytest.mark.parametrize("label, free, weighted, seed, settings, status", CASES,
                         ids=[case[0] for case in CASES])
def test_the_tool_and_python_report_the_same_fit(tmp_path, examples, velk_fit, label, free,
                                                 weighted, seed, settings, status):
    if free is None:
        data, chain = examples / "measured_breakthrough.csv", examples / "fit-leg.json"
    else:
        data, chain = write_case(tmp_path, free, weighted=weighted, seed=seed)
    options = [item for key, value in settings.items()
               for item in (f"--{key.replace('_', '-')}", repr(value))]
    code, out, err = velk_fit(data, chain, "--format", "json", *options)
    assert code == status, err
    from_tool = json.loads(out)
    from_python = velk.fit(data, chain, **settings).to_dict()
    assert from_python == from_tool
    # Not an agreement on emptiness: the case shows what its label says.
    assert from_tool["converged"] == (status == 0)
    if "identifiable" in label:
        assert from_tool["not_identifiable"] == [["1.velocity", "1.retardation"]]
    assert len(from_tool["residuals"]) == TIMES.size or free is None


def test_data_that_cannot_be_fitted_are_refused_alike(tmp_path, examples, velk_fit):
    data = tmp_path / "negative.csv"
    data.write_text("time,value\n1,-0.1\n2,-0.2\n3,0\n4,-0.3\n5,-0.1\n")
    chain = examples / "fit-leg.json"
    code, out, err = velk_fit(data, chain)
    assert code == 2 and out == ""
    with pytest.raises(ValueError) as caught:
        velk.fit(data, chain)
    assert err.strip() == f"velk: {caught.value}"
    assert f"{data}: no value is positive" in err
