"""Decay chains from Python: the records lay out the path list the chain file
gives, velk.evaluate returns every member's values and errors as the engine
does (a member dimension before the times), and bad chains are refused with
their reason."""
import json
import subprocess

import numpy as np
import pytest

import c_reference
import velk
from conftest import EXAMPLES

TIMES = np.array([1000.0, 5000.0, 30000.0])
MEMBERS = [velk.Member(name="U-234", decay=2.82e-6, inventory=1, rate=1e-4),
           {"name": "Th-230", "decay": 9.2e-6, "rate": 1e-5},
           {"name": "Ra-226", "decay": 4.33e-4, "rate": 1e-3}]
EXAMPLE_LIST = [-103, 17, 3, 0, 1, 2.82e-6, 1, 1e-4, 1, 9.2e-6, 0, 1e-5, 1, 4.33e-4, 0, 1e-3, 1,
                103, 8, 1, 10, 500, 2, 50, 5]


# The bundled example's records as its file writes them (velk.load reads them).
FILE_RECORDS = json.loads((EXAMPLES / "decay-chain.json").read_text())["chain"]


def example():
    return velk.DecayChain([
        velk.DecayChainSource(members=MEMBERS),
        velk.DecayChainDispersive(velocity=1, dispersivity=10, length=500, retardation=[2, 50, 5]),
    ], name="U-234 chain")


def test_the_records_lay_out_the_chain_files_path_list():
    assert example().path_list.tolist() == EXAMPLE_LIST
    assert example().member_names == ("U-234", "Th-230", "Ra-226")


def test_every_member_as_the_engine_gives_it():
    result = velk.evaluate(example(), TIMES)
    values, errors, status = c_reference.evaluate_decay_chain(EXAMPLE_LIST, TIMES)
    assert result.status == status == 0
    assert np.array_equal(result.values, values) and np.array_equal(result.errors, errors)
    assert np.all(result.values > 0)
    data = result.to_xarray()
    assert data["value"].dims == ("member", "time")
    assert data["value"].sel(member="Th-230").values.tolist() == values[1].tolist()
    assert result.member("Ra-226")[0].tolist() == values[2].tolist()
    frame = result.to_dataframe()
    assert list(frame.columns) == ["member", "time", "value", "error"] and len(frame) == 9


@pytest.mark.parametrize("build, error, words", [
    (lambda: velk.DecayChainSource(members=[]), ValueError, "1 to 10 members"),
    (lambda: velk.DecayChainSource(members=[{"name": str(i), "decay": 1} for i in range(11)]),
     ValueError, "1 to 10 members"),
    (lambda: velk.Member(name="A", decay=-1), ValueError, "must not be negative"),
    (lambda: velk.Member(name="A", decay=1, branching=2), ValueError, "at most 1"),
    (lambda: velk.DecayChainSource(members=[{"name": "A", "decay": 1, "rates": 1}]), TypeError,
     "did you mean 'rate'"),
    (lambda: velk.DecayChain([velk.DecayChainSource(members=MEMBERS),
                              velk.DecayChainDispersive(velocity=1, dispersivity=1, length=1,
                                                        retardation=[1, 2])]),
     ValueError, "'retardation' has 2 values; the chain has 3 members"),
    (lambda: velk.DecayChain([velk.DecayChainSource(members=MEMBERS),
                              velk.MatrixDiffusion(velocity=1, dispersivity=1, length=1,
                                                   half_aperture=1, matrix_porosity=0.1,
                                                   matrix_diffusivity=1)]),
     TypeError, "matrix-diffusion and mobile-immobile legs not yet"),
    (lambda: velk.Chain.from_path_list(EXAMPLE_LIST), ValueError, "velk.DecayChain"),
    (lambda: velk.faithful.manypath(1000.0, 0.0, 1.0, 8.0, velk.faithful.DIRECT_SUM, 20,
                                    example()),
     ValueError, "a decay chain, which the drop-in library cannot read"),
    (lambda: velk.chain_from_json(FILE_RECORDS[:1] + [{**FILE_RECORDS[1], "decay": 0.1}]),
     ValueError, 'record 1 \\(dispersive\\): a leg of a decay chain takes no "decay"'),
    (lambda: velk.chain_from_json(FILE_RECORDS + [{"kind": "matrix-diffusion"}]),
     ValueError, "record 2 \\(matrix-diffusion\\): a decay chain holds its decay-chain source"),
    (lambda: velk.chain_from_json([FILE_RECORDS[0], {**FILE_RECORDS[1], "retardation": [1]}]),
     ValueError, "'retardation' has 1 values; the chain has 3 members"),
])
def test_bad_chains_are_refused_with_their_reason(build, error, words):
    with pytest.raises(error, match=words):
        build()


def test_one_member_is_its_first_order_source():
    k, decay = 2e-3, 5e-4
    decay_chain = velk.DecayChain([
        velk.DecayChainSource(members=[velk.Member(name="A", decay=decay, inventory=3, rate=k)],
                              start=40, amplitude=1.5),
        velk.DecayChainDispersive(velocity=1, dispersivity=2, length=50, retardation=[2.5])])
    single = velk.Chain([velk.FirstOrderSource(rate=k + decay, decay=decay, inventory=3, start=40,
                                               amplitude=1.5 * k),
                         velk.Dispersive(velocity=1, dispersivity=2, retardation=2.5, decay=decay,
                                         length=50)])
    times = np.array([30.0, 60.0, 150.0, 900.0])
    assert velk.evaluate(decay_chain, times).values[0].tolist() == \
        velk.evaluate(single, times).values.tolist()


def test_the_plot_draws_one_curve_per_member():
    import matplotlib
    matplotlib.use("Agg")
    result = velk.evaluate(example(), TIMES)
    ax = velk.plot(result, log_y=True)
    lines = ax.get_lines()
    assert [line.get_label() for line in lines] == list(result.member_names)
    for line, values in zip(lines, result.values):
        assert np.array_equal(line.get_ydata(), values)


def test_gradient_gives_every_members_derivatives_as_the_engine_does():
    result = velk.evaluate(example(), TIMES, gradient=True)
    derivatives = result.derivatives
    assert derivatives["gradient"].dims == ("member", "time", "parameter")
    labels = list(derivatives["parameter"].values)
    assert "0.members.2.decay" in labels and "1.retardation.1" in labels
    assert "0.members.2.branching" not in labels and labels[-1] == "time"
    engine = c_reference.evaluate_decay_chain_gradient(EXAMPLE_LIST, TIMES)
    element = EXAMPLE_LIST.index(4.33e-4)  # member 2's decay constant
    assert np.array_equal(derivatives["gradient"].sel(parameter="0.members.2.decay").values,
                          engine[2][:, :, element])
    assert np.array_equal(result.values, engine[0])


def test_a_batch_of_decay_chains_has_a_member_dimension():
    chains = [example(), velk.DecayChain([
        velk.DecayChainSource(members=MEMBERS, start=100),
        velk.DecayChainDispersive(velocity=2, dispersivity=10, length=500, retardation=[2, 50, 5])])]
    values, errors = velk.evaluate_batch(chains, TIMES, threads=2)
    assert values.dims == ("realisation", "member", "time")
    assert list(values["member"].values) == ["U-234", "Th-230", "Ra-226"]
    assert values["status"].values.tolist() == [0, 0]
    for index, chain in enumerate(chains):
        engine = c_reference.evaluate_decay_chain(chain.path_list, TIMES)
        assert np.array_equal(values[index].values, engine[0])
        assert np.array_equal(errors[index].values, engine[1])
