"""velk.load on the tool's chain files: the bundled examples, and the
refusals the tool makes, with file, record and suggestion in the message."""
import json

import numpy as np
import pytest

import velk
from velk import Chain, Dispersive, Divisor, FirstOrderSource, SolubilityLimitedSource

# The chain of examples/source-leg-divisor.json, written out from the file.
SOURCE_LEG_DIVISOR = [0, 7, 0.1, 0, 2, 0, 3, 1, 7, 1, 0.5, 1, 0.01, 10, -1, 3, 2]


def test_named_and_raw_examples_give_the_same_path_list(examples):
    named = velk.load(examples / "source-leg-divisor.json")
    raw = velk.load(examples / "raw.json")
    assert named.path_list.tolist() == SOURCE_LEG_DIVISOR
    assert raw.path_list.tolist() == SOURCE_LEG_DIVISOR
    assert named.name == "source, leg, divisor" and raw.name == "raw path list"
    assert named.records == raw.records
    assert not named.raw and raw.raw
    assert named.note.startswith("A decaying source")


def test_solubility_example(examples):
    chain = velk.load(examples / "solubility.json")
    assert chain.records == (
        SolubilityLimitedSource(rate=0.3, decay=0.01, inventory=10, start=5, amplitude=2,
                                capacity=[1, 1.5, 1]),
        Dispersive(velocity=2, dispersivity=1, retardation=1.5, length=20))


def test_a_list_of_chains(examples):
    chains = velk.load(examples / "chains.json")
    assert [c.name for c in chains] == ["source alone", "through one leg", "through two legs"]
    assert [len(c) for c in chains] == [1, 2, 3]


def test_the_file_stem_names_a_chain_without_a_name(tmp_path):
    path = tmp_path / "my-chain.json"
    path.write_text(json.dumps([{"kind": "first-order-source", "rate": 1, "decay": 0,
                                 "inventory": 1, "start": 0, "amplitude": 1}]))
    assert velk.load(path).name == "my-chain"


def test_a_loaded_chain_writes_back_as_the_same_chain(tmp_path, examples):
    for name in ("source-leg-divisor.json", "raw.json", "solubility.json"):
        chain = velk.load(examples / name)
        path = tmp_path / name
        path.write_text(json.dumps(chain.to_json()))
        assert velk.load(path) == chain


SOURCE = {"kind": "first-order-source", "rate": 0.1, "decay": 0, "inventory": 2, "start": 0,
          "amplitude": 3}
LEG = {"kind": "dispersive", "velocity": 1, "dispersivity": 0.5, "retardation": 1, "decay": 0,
       "length": 10}

BAD_FILES = [
    ("invalid json", '[{"kind": "divisor", "divisor": 2,}]', ":1:35: invalid JSON: Expecting property name"),
    ("unknown kind", [SOURCE, {"kind": "dispersiv"}], 'unknown kind "dispersiv"; did you mean \'dispersive\''),
    ("unknown parameter", [{**SOURCE, "inventroy": 2}], 'unknown parameter "inventroy"; did you mean \'inventory\''),
    ("missing parameter", [{k: v for k, v in SOURCE.items() if k != "start"}], 'missing "start" (start time t0'),
    ("string value", [{**SOURCE, "rate": "0.1"}], '"rate" must be a number, not a string ("0.1")'),
    ("boolean value", [{**SOURCE, "rate": True}], '"rate" must be a number, not a boolean (true)'),
    ("NaN literal", '[{"kind": "divisor", "divisor": NaN}]', "NaN is not a number"),
    ("out of range", [SOURCE, {**LEG, "velocity": -1}], "record 1 (dispersive): Dispersive 'velocity' must be positive"),
    ("solubility second", [SOURCE, {"kind": "solubility-limited-source", "rate": 1, "decay": 0, "inventory": 1, "start": 0, "amplitude": 1, "capacity": 1}], "must be the first record"),
    ("mixed", [0, 7, SOURCE], "element 2 of the path list must be a number, not an object"),
    ("number among records", [SOURCE, 3], "record 1 is a number"),
    ("no kind", [{"rate": 1}], 'has no "kind"'),
    ("unknown key", {"nmae": "x", "chain": [SOURCE]}, 'unknown key "nmae"; did you mean \'name\''),
    ("empty", [], "the chain is empty"),
    ("raw overrun", [0, 7, 0.1, 0, 2, 0, 3, 1, 9, 1, 0.5, 1, 0, 10], "the record lengths reach element 16"),
]


@pytest.mark.parametrize("content, fragment", [case[1:] for case in BAD_FILES],
                         ids=[case[0] for case in BAD_FILES])
def test_bad_chain_files_are_refused_with_file_and_record(tmp_path, content, fragment):
    path = tmp_path / "bad.json"
    path.write_text(content if isinstance(content, str) else json.dumps(content))
    with pytest.raises(ValueError) as raised:
        velk.load(path)
    assert str(path) in str(raised.value)
    assert fragment in str(raised.value)


@pytest.mark.parametrize("content", [case[1] for case in BAD_FILES],
                         ids=[case[0] for case in BAD_FILES])
def test_the_tool_refuses_the_same_files(tmp_path, tool, content):
    path = tmp_path / "bad.json"
    path.write_text(content if isinstance(content, str) else json.dumps(content))
    import subprocess
    done = subprocess.run([str(tool.path), "eval", str(path), "--times", "1"],
                          capture_output=True, text=True)
    assert done.returncode == 2, done.stdout + done.stderr


def test_missing_file(tmp_path):
    with pytest.raises(OSError, match="cannot read"):
        velk.load(tmp_path / "absent.json")
