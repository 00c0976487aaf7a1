"""Parameter tables and their numbering: a file read by
velk.read_parameter_table and by ``velk batch --template`` gives the chains
its rows describe, whichever numbering it states, and one that does not
state it is refused by both -- never read with the other numbering.  The
template has two legs of the same kind, so a table read with the wrong
numbering would set the other leg without any complaint."""
import io
import json
import subprocess

import numpy as np
import pandas as pd
import pytest

import velk
from velk import Chain, Dispersive, FirstOrderSource

SOURCE = FirstOrderSource(rate=0.1, inventory=2, amplitude=3)
NEAR, FAR = (Dispersive(velocity=1, dispersivity=0.5, decay=0.01, length=10),
             Dispersive(velocity=2, dispersivity=0.2, length=4))
TEMPLATE = Chain([SOURCE, NEAR, FAR], name="two legs")
TIMES = [2.0, 5.0, 10.0, 20.0, 60.0]
# (near leg's velocity, far leg's dispersivity) of each row
SETS = [(0.8, 0.3), (1.3, 0.05), (2.5, 1.1)]


# Each readable form: the file's head, and whether its rows give the
# source's rate (the template's) in a column of record 0.
READABLE = {
    "a column of record 0": ("name,0.rate,1.velocity,2.dispersivity\n", True),
    "marked from 0": ("# labels count from 0\nname,1.velocity,2.dispersivity\n", False),
    "earlier file under its marker": ("# sampled for an earlier version\n"
                                      "#  Labels Count From 1\nname,2.velocity,3.dispersivity\n",
                                      False),
}
UNMARKED_EARLIER = ("name,2.velocity,3.dispersivity\n", False)


def sets_text(form):
    head, rate_column = form
    return head + "".join(f"set {i},{'0.1,' if rate_column else ''}{v},{d}\n"
                          for i, (v, d) in enumerate(SETS))


def sets_file(tmp_path, form):
    path = tmp_path / "sets.csv"
    path.write_text(sets_text(form))
    return path


def expected_values():
    """The rows' chains built record by record, evaluated as a list."""
    chains = [Chain([SOURCE, NEAR.replace(velocity=v), FAR.replace(dispersivity=d)])
              for v, d in SETS]
    return velk.evaluate_batch(chains, TIMES)


def same_bits(a, b):
    a, b = np.asarray(a, dtype=float), np.asarray(b, dtype=float)
    return a.shape == b.shape and a.tobytes() == b.tobytes()


@pytest.fixture
def template_file(tmp_path):
    path = tmp_path / "two-legs.json"
    path.write_text(json.dumps(TEMPLATE.to_json()))
    return path


def run_tool(tool, csv_path, template_file):
    return subprocess.run([str(tool.path), "batch", str(csv_path), "--template", str(template_file),
                           "--times", ",".join(map(str, TIMES))], capture_output=True, text=True)


@pytest.mark.parametrize("form", READABLE)
def test_a_stated_numbering_is_read_as_stated(tmp_path, form):
    path = sets_file(tmp_path, READABLE[form])
    table = velk.read_parameter_table(path)
    values, errors = velk.evaluate_batch(table, TIMES, template=TEMPLATE)
    expected, expected_errors = expected_values()
    assert same_bits(values, expected) and same_bits(errors, expected_errors)
    assert values["name"].values.tolist() == ["set 0", "set 1", "set 2"]


@pytest.mark.parametrize("form", READABLE)
def test_the_tool_reads_each_file_to_the_same_values(tool, tmp_path, template_file, form):
    path = sets_file(tmp_path, READABLE[form])
    done = run_tool(tool, path, template_file)
    assert done.returncode == 0, done.stderr
    printed = pd.read_csv(io.StringIO(done.stdout), float_precision="round_trip")
    values, errors = velk.evaluate_batch(velk.read_parameter_table(path), TIMES, template=TEMPLATE)
    assert same_bits(printed["value"], values.values.ravel())
    assert same_bits(printed["error"], errors.values.ravel())


@pytest.mark.parametrize("text, fragments", [
    (sets_text(UNMARKED_EARLIER),
     ["sets.csv:1: the header does not say how its labels count", '"# labels count from 0"',
      '"# labels count from 1"']),
    ("# labels count from 1\nname,0.rate\nset 0,0.2\n",
     ["0.rate", "the chain has records 1 to 3 (this table's labels count from 1)"]),
    ("name,0.rate,1.velocty\nset 0,0.2,1\n",
     ['record 1 is a "dispersive" record, which has no parameter "velocty"; '
      'did you mean "velocity"?']),
    ("name,0.capacity.3\nset 0,1\n",
     ['only a capacity has factors, named "R.capacity.0" to "R.capacity.2"']),
], ids=["unmarked earlier file", "record 0 under the earlier marker", "misspelt parameter",
        "factor of a number"])
def test_a_file_is_refused_by_both_for_the_same_reason(tool, tmp_path, template_file, text,
                                                       fragments):
    path = tmp_path / "sets.csv"
    path.write_text(text)
    done = run_tool(tool, path, template_file)
    assert done.returncode == 2 and done.stdout == ""
    with pytest.raises(ValueError) as raised:
        velk.evaluate_batch(velk.read_parameter_table(path), TIMES, template=TEMPLATE)
    for part in fragments:
        assert part in str(raised.value) and part in done.stderr


@pytest.mark.parametrize("frame, fragment", [
    # pandas' comment="#" drops the marker line of a file written from 1
    (pd.read_csv(io.StringIO(sets_text(READABLE["earlier file under its marker"])), comment="#"),
     "do not say how their labels count"),
    # a pandas reader that keeps the marker takes it for the header
    (pd.read_csv(io.StringIO(sets_text(("# labels count from 1\n" + UNMARKED_EARLIER[0], False)))),
     "do not say how their labels count"),
    (pd.DataFrame({"1.velocity": [1.0]}), "labels_from=0"),
], ids=["marker dropped", "marker as header", "no record 0"])
def test_a_frame_that_does_not_state_its_numbering_is_refused(frame, fragment):
    with pytest.raises(ValueError, match=fragment):
        velk.evaluate_batch(frame, TIMES, template=TEMPLATE)


@pytest.mark.parametrize("near, far, labels_from", [
    ("1.velocity", "2.dispersivity", 0),
    ("2.velocity", "3.dispersivity", 1),
])
def test_a_frame_reads_the_numbering_it_is_given(near, far, labels_from):
    frame = pd.DataFrame({near: [v for v, _ in SETS], far: [d for _, d in SETS]})
    values, errors = velk.evaluate_batch(frame, TIMES, template=TEMPLATE, labels_from=labels_from)
    expected, expected_errors = expected_values()
    assert same_bits(values, expected) and same_bits(errors, expected_errors)


def test_stated_numberings_that_disagree_are_refused(tmp_path):
    path = sets_file(tmp_path, READABLE["earlier file under its marker"])
    table = velk.read_parameter_table(path)
    assert table.attrs["labels_from"] == 1
    with pytest.raises(ValueError, match="states that its labels count from 1"):
        velk.evaluate_batch(table, TIMES, template=TEMPLATE, labels_from=0)
