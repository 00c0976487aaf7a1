"""velk.fit on decay chains: observations of every member fitted together,
member parameters labelled ``0.members.M.decay`` and ``R.retardation.M``.
The data are the exact member values of the mpmath reference table
(tests/accurate/reference/decay_reference_values.csv), made without the
engine; the fit recovers the parameters its chain was made with, agrees
with ``velk fit`` bit for bit, and refuses bad labels and data that do not
go with the chain, with their reason."""
import csv
import json
import os
import subprocess
from pathlib import Path

import numpy as np
import pandas as pd
import pytest

import velk
from conftest import REPOSITORY

REFERENCE = REPOSITORY / "tests" / "accurate" / "reference" / "decay_reference_values.csv"
MEMBERS = ("U-234", "Th-230", "Ra-226")


def uthra(th_decay=9.2e-6, ra_retardation=5.0):
    """The reference table's chain "uthra" (the bundled decay-chain example)."""
    return velk.DecayChain([
        velk.DecayChainSource(members=[
            velk.Member(name="U-234", decay=2.82e-6, inventory=1, rate=1e-4),
            velk.Member(name="Th-230", decay=th_decay, inventory=0, rate=1e-5),
            velk.Member(name="Ra-226", decay=4.33e-4, inventory=0, rate=1e-3)]),
        velk.DecayChainDispersive(velocity=1, dispersivity=10, length=500,
                                  retardation=[2, 50, ra_retardation])], name="uthra")


def reference_frame():
    """The table's rows of "uthra": member (by name), time, value, sigma a
    thousandth of the value."""
    with REFERENCE.open() as handle:
        rows = [row for row in csv.DictReader(handle) if row["label"].startswith("uthra_")]
    frame = pd.DataFrame({"member": [MEMBERS[int(r["member"])] for r in rows],
                          "time": [float(r["time"]) for r in rows],
                          "value": [float(r["value"]) for r in rows]})
    frame = frame.sort_values(["member", "time"], kind="stable").reset_index(drop=True)
    frame["sigma"] = 1e-3 * frame["value"]
    return frame


FREE = {"0.members.1.decay": {"fit": 2.5e-5, "log": True},
        "1.retardation.2": {"fit": 2.0, "low": 1.0, "high": 100.0}}


def test_member_parameters_are_recovered_from_exact_values():
    data = reference_frame()
    result = velk.fit(data, uthra(), free=FREE)
    assert result.converged, result.reason
    assert result.labels == ["0.members.1.decay", "1.retardation.2"]
    assert result.estimates["0.members.1.decay"] == pytest.approx(9.2e-6, rel=1e-6)
    assert result.estimates["1.retardation.2"] == pytest.approx(5.0, rel=1e-6)
    assert result.not_identifiable == []
    assert result.members == tuple(data["member"])
    assert result.fitted == pytest.approx(data["value"].to_numpy(), rel=1e-7)
    # The fitted chain is the decay chain with the estimates in place.
    assert result.chain.records[0].members[1].decay == result.estimates["0.members.1.decay"]
    assert result.chain.records[1].retardation[2] == result.estimates["1.retardation.2"]
    figure = result.plot()
    assert len(figure.axes[0].get_lines()) >= len(MEMBERS)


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


def test_a_chain_file_fits_as_velk_fit_fits_it(tmp_path, velk_fit):
    """Member parameters free in the chain file, members named as velk eval's
    CHAIN:MEMBER columns: the tool's report and Python's are one."""
    document = uthra(th_decay=2.5e-5, ra_retardation=2.0).to_json()
    document["chain"][0]["members"][1]["decay"] = FREE["0.members.1.decay"]
    document["chain"][1]["retardation"][2] = FREE["1.retardation.2"]
    chain = tmp_path / "uthra.json"
    chain.write_text(json.dumps(document))
    frame = reference_frame()
    frame["member"] = "uthra:" + frame["member"]
    data = tmp_path / "uthra.csv"
    frame.to_csv(data, index=False)
    code, out, err = velk_fit(data, chain, "--format", "json")
    assert code == 0, err
    from_tool = json.loads(out)
    assert from_tool == velk.fit(data, chain).to_dict()
    assert [row["member"] for row in from_tool["residuals"]] == list(frame["member"].str[6:])
    example = velk.load(REPOSITORY / "examples" / "decay-chain.json")
    assert example.member_names == MEMBERS
    assert example.path_list.tolist() == uthra().path_list.tolist()


@pytest.mark.parametrize("free, data, words", [
    ({"0.members.3.decay": {"low": 0}}, None, "no such parameter"),
    ({"1.retardation": {"low": 1}}, None, "no such parameter"),
    ({"0.members.2.branching": {"low": 0}}, None, "no such parameter"),
    ({"0.members.1.decay": {"low": 0}}, {"time": [1.0, 2.0, 3.0], "value": [1.0, 2.0, 3.0]},
     "decay chain: each point names the member"),
    ({"0.members.1.decay": {"low": 0}},
     {"member": ["U-234", "Rn-222", "U-234"], "time": [1.0, 2.0, 3.0], "value": [1.0, 2.0, 3.0]},
     "no member 'Rn-222'"),
    ({"0.members.1.decay": {"low": 0}},
     {"member": ["U-234", "Ra-226", "U-234"], "time": [2.0, 1.0, 1.0], "value": [1.0, 2.0, 3.0]},
     "increasing order within each member"),
], ids=["a member the chain lacks", "a retardation without its member",
        "the last member's branching", "data without members", "an unknown member",
        "times back within a member"])
def test_bad_labels_and_data_are_refused_with_their_reason(free, data, words):
    with pytest.raises(ValueError, match=words):
        velk.fit(reference_frame() if data is None else data, uthra(), free=free)


def test_member_data_for_a_single_substance_are_refused():
    chain = velk.Chain([velk.FirstOrderSource(rate=0.5, inventory=10, amplitude=1),
                        velk.Dispersive(velocity=1, dispersivity=1, length=12)])
    with pytest.raises(ValueError, match="member column, but the chain is not a decay chain"):
        velk.fit({"member": ["a"] * 3, "time": [1.0, 2.0, 3.0], "value": [1.0, 2.0, 3.0]},
                 chain, free={"1.velocity": {"low": 0.1, "high": 10}})
