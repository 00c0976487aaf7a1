"""Tables of a decay chain's parameters: a file read by
velk.read_parameter_table and evaluated on a decay-chain template gives the
decay chains its rows describe, built member by member, under either
numbering, with the values ``velk batch --template`` prints; a label the tool
refuses (a member or retardation past the chain, a member field it does not
have) is refused by both for the same reason.  The template has two legs, so
a table read with the wrong numbering would set the other leg's retardation."""
import io
import json
import subprocess

import numpy as np
import pandas as pd
import pytest

import velk
from velk import DecayChain, DecayChainDispersive, DecayChainSource, Divisor, Member

MEMBERS = [Member(name="U-234", decay=2.82e-6, inventory=1, rate=1e-4),
           Member(name="Th-230", decay=9.2e-6, rate=1e-5),
           Member(name="Ra-226", decay=4.33e-4, rate=1e-3)]
NEAR = DecayChainDispersive(velocity=1, dispersivity=10, length=500, retardation=[2, 50, 5])
FAR = DecayChainDispersive(velocity=2, dispersivity=5, length=300, retardation=[1, 3, 2])
TEMPLATE = DecayChain([DecayChainSource(members=MEMBERS), NEAR, Divisor(divisor=2), FAR],
                      name="U-234 chain")
TIMES = [2000.0, 10000.0, 40000.0]
# (Ra-226's decay, Th-230's inventory, U-234's branching, far leg's Ra-226
# retardation, far leg's velocity) of each row
SETS = [(4.0e-4, 0.0, 1.0, 2.5, 2.0), (6.0e-4, 0.3, 0.7, 1.0, 1.5), (1.0e-3, 1.2, 0.2, 8.0, 3.0)]


def sets_text(head, shift):
    labels = ["0.members.2.decay", "0.members.1.inventory", "0.members.0.branching",
              "3.retardation.2", "3.velocity"]
    if shift:   # the earlier numbering: records and members one more
        labels = [".".join(str(int(part) + 1) if part.isdigit() else part
                           for part in label.split(".")) for label in labels]
    return (head + "name," + ",".join(labels) + "\n"
            + "".join(f"set {i}," + ",".join(map(repr, row)) + "\n" for i, row in enumerate(SETS)))


READABLE = {
    "a column of record 0": ("", False),
    "marked from 0": ("# labels count from 0\n", False),
    "earlier file under its marker": ("# sampled for an earlier version\n"
                                      "#  Labels Count From 1\n", True),
}


def by_hand():
    """The rows' decay chains built record by record."""
    chains = []
    for decay, inventory, branching, retardation, velocity in SETS:
        members = [Member(name="U-234", decay=2.82e-6, inventory=1, rate=1e-4,
                          branching=branching),
                   Member(name="Th-230", decay=9.2e-6, inventory=inventory, rate=1e-5),
                   Member(name="Ra-226", decay=decay, rate=1e-3)]
        far = DecayChainDispersive(velocity=velocity, dispersivity=5, length=300,
                                   retardation=[1, 3, retardation])
        chains.append(DecayChain([DecayChainSource(members=members), NEAR, Divisor(divisor=2),
                                  far]))
    return chains


def same_bits(a, b):
    a, b = np.asarray(a, dtype=float), np.asarray(b, dtype=float)
    return a.shape == b.shape and a.tobytes() == b.tobytes()


@pytest.fixture
def template_file(tmp_path):
    path = tmp_path / "decay-chain.json"
    path.write_text(json.dumps(TEMPLATE.to_json()))
    return path


def run_tool(tool, csv_path, template_file):
    return subprocess.run([str(tool.path), "batch", str(csv_path), "--template", str(template_file),
                           "--times", ",".join(map(str, TIMES))], capture_output=True, text=True)


@pytest.mark.parametrize("form", READABLE)
def test_each_numbering_sets_the_members_the_chains_built_by_hand_have(tmp_path, form):
    path = tmp_path / "sets.csv"
    path.write_text(sets_text(*READABLE[form]))
    values, errors = velk.evaluate_batch(velk.read_parameter_table(path), TIMES, template=TEMPLATE)
    expected, expected_errors = velk.evaluate_batch(by_hand(), TIMES)
    assert values.dims == ("realisation", "member", "time")
    assert values["member"].values.tolist() == ["U-234", "Th-230", "Ra-226"]
    assert values["name"].values.tolist() == ["set 0", "set 1", "set 2"]
    assert same_bits(values, expected) and same_bits(errors, expected_errors)
    # every row differs from the template: the columns were not dropped
    template_values, _ = velk.evaluate_batch([TEMPLATE], TIMES)
    assert (values.values != template_values.values).any(axis=(1, 2)).all()


@pytest.mark.parametrize("form", READABLE)
def test_the_tool_reads_each_file_to_the_same_values(tool, tmp_path, template_file, form):
    path = tmp_path / "sets.csv"
    path.write_text(sets_text(*READABLE[form]))
    done = run_tool(tool, path, template_file)
    assert done.returncode == 0, done.stderr
    printed = pd.read_csv(io.StringIO(done.stdout), float_precision="round_trip")
    values, errors = velk.evaluate_batch(velk.read_parameter_table(path), TIMES, template=TEMPLATE)
    # one line per chain, member and time, in that order
    assert same_bits(printed["value"], values.values.ravel())
    assert same_bits(printed["error"], errors.values.ravel())


@pytest.mark.parametrize("text, fragments", [
    ("name,0.members.3.decay\nset 0,1e-4\n",
     ["the template's decay chain has members 0 to 2"]),
    ("# labels count from 1\nname,1.members.4.decay\nset 0,1e-4\n",
     ["the template's decay chain has members 1 to 3"]),
    ("name,0.start,1.retardation.3\nset 0,0,2\n",
     ["the template's decay chain has members 0 to 2"]),
    ("name,0.members.1.decya\nset 0,1e-4\n",
     ['a member has no parameter "decya"; did you mean "decay"?']),
    ("# labels count from 1\nname,1.members.0.decay\nset 0,1e-4\n",
     ['a decay chain\'s "members" is named per member, "R.members.M.parameter"',
      "members counting from 1"]),
    ("name,0.members.decay\nset 0,1e-4\n",
     ['a decay chain\'s "members" is named per member']),
    ("name,0.decay,3.retardation\nset 0,1e-4,2\n",
     ['has no parameter "decay"']),
], ids=["member past the chain", "member past the chain, counted from 1",
        "retardation past the list", "unknown member field", "member 0 counted from 1",
        "no member number", "a leg's own decay"])
def test_a_bad_label_is_refused_by_both_for_the_same_reason(tool, tmp_path, template_file, text,
                                                            fragments):
    path = tmp_path / "sets.csv"
    path.write_text(text)
    done = run_tool(tool, path, template_file)
    assert done.returncode == 2 and done.stdout == ""
    with pytest.raises(ValueError) as raised:
        velk.evaluate_batch(velk.read_parameter_table(path), TIMES, template=TEMPLATE)
    for part in fragments:
        assert part in str(raised.value) and part in done.stderr


def test_a_frame_reads_the_numbering_it_is_given_and_refuses_bad_values():
    frame = pd.DataFrame({"4.retardation.3": [row[3] for row in SETS],
                          "1.members.3.decay": [row[0] for row in SETS]})
    values, _ = velk.evaluate_batch(frame, TIMES, template=TEMPLATE, labels_from=1)
    changed = [TEMPLATE.with_parameters({"3.retardation.2": row[3], "0.members.2.decay": row[0]})
               for row in SETS]
    assert same_bits(values, velk.evaluate_batch(changed, TIMES)[0])
    frame = pd.DataFrame({"0.members.1.decay": [1e-5, -1.0]})
    with pytest.raises(ValueError, match=r"column '0.members.1.decay', realisation 1: .*decay"):
        velk.evaluate_batch(frame, TIMES, template=TEMPLATE)
