"""velk.study on a dask.distributed LocalCluster of 2 worker processes
(started and closed here, on 127.0.0.1 only) equals the same study without
a cluster, bit for bit, whatever the block size."""
import pytest

import velk
from test_study_cases import assert_identical, small_study

distributed = pytest.importorskip("distributed")


@pytest.fixture(scope="module")
def client():
    import dask
    with dask.config.set({"distributed.comm.timeouts.connect": "20s",
                          "distributed.comm.timeouts.tcp": "30s"}):
        cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=True,
                                           host="127.0.0.1", dashboard_address=None,
                                           worker_dashboard_address=None, timeout=60)
        with cluster, distributed.Client(cluster, timeout=60) as connected:
            connected.wait_for_workers(2, timeout=60)
            yield connected


@pytest.mark.parametrize("sampler, keep_curves, block_sizes", [
    ("lhs", False, (1000, 17, 64)),
    ("sobol", True, (512, 50)),
    ("random", True, (1000, 33)),
])
def test_cluster_equals_local(client, sampler, keep_curves, block_sizes):
    study = small_study(sampler=sampler, keep_curves=keep_curves,
                        realisations=512 if sampler == "sobol" else 301,
                        correlations={("1.velocity", "2.velocity"): 0.5})
    local = velk.study(study, block_size=block_sizes[0])
    for block_size in block_sizes[1:]:
        assert_identical(velk.study(study, client, block_size=block_size), local)
    assert len(client.scheduler_info()["workers"]) == 2


def test_cluster_writes_the_same_file(client, tmp_path):
    study = small_study(keep_curves=True, realisations=150)
    velk.study(study, block_size=150, output=tmp_path / "local.nc").close()
    velk.study(study, client, block_size=20, output=tmp_path / "cluster.nc").close()
    import xarray as xr
    with xr.open_dataset(tmp_path / "local.nc") as local, \
            xr.open_dataset(tmp_path / "cluster.nc") as cluster:
        assert_identical(cluster.load(), local.load())
