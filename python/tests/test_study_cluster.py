"""velk.study on a dask.distributed LocalCluster of 2 worker processes
(started and closed here, on 127.0.0.1 only) equals the same study without
a cluster, bit for bit, whatever the block size, and when a worker is
killed in the middle; a cluster that loses every worker fails the study
with a message that says so."""
import os
import signal

import pytest

import velk
from test_study_cases import assert_identical, small_study

distributed = pytest.importorskip("distributed")
dask = pytest.importorskip("dask")

WORKERS = 2
TIMEOUTS = {"distributed.comm.timeouts.connect": "20s", "distributed.comm.timeouts.tcp": "30s"}


def _cluster(workers):
    return distributed.LocalCluster(n_workers=workers, threads_per_worker=2, processes=True,
                                    host="127.0.0.1", dashboard_address="127.0.0.1:0",
                                    worker_dashboard_address=None, timeout=60)


@pytest.fixture(scope="module")
def cluster_client():
    with dask.config.set(TIMEOUTS):
        with _cluster(WORKERS) as cluster, distributed.Client(cluster, timeout=60) as connected:
            yield connected


@pytest.fixture
def client(cluster_client):
    """The module's client, with its workers all back (a test may kill one)."""
    cluster_client.wait_for_workers(WORKERS, timeout=120)
    return cluster_client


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


@pytest.mark.parametrize("suffix", [".nc", ".zarr"])
def test_cluster_writes_the_same_file(client, tmp_path, suffix):
    """NetCDF is written here from the blocks' curves; a Zarr store by the
    workers themselves."""
    import xarray as xr
    study = small_study(keep_curves=True, realisations=150)
    local, cluster = tmp_path / f"local{suffix}", tmp_path / f"cluster{suffix}"
    velk.study(study, block_size=150, output=local).close()
    velk.study(study, client, block_size=20, output=cluster).close()
    opened = xr.open_dataset if suffix == ".nc" else xr.open_zarr
    with opened(local) as here, opened(cluster) as there:
        assert_identical(there.load(), here.load())


def test_a_decay_chain_study_on_the_cluster_is_the_local_one(client, tmp_path):
    """Every member's curves and peaks written into a Zarr store by the
    workers, stopped and resumed: the local study's bits."""
    import xarray as xr
    from test_study_decay_chain import study as decay_study
    study = decay_study(keep_curves=True)
    velk.study(study, block_size=40, output=tmp_path / "local.zarr").close()

    def stop(done, total):
        raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        velk.study(study, client, block_size=8, output=tmp_path / "cluster.zarr", resume=True,
                   progress=stop)
    velk.study(study, client, output=tmp_path / "cluster.zarr", resume=True).close()
    with xr.open_zarr(tmp_path / "local.zarr") as here, \
            xr.open_zarr(tmp_path / "cluster.zarr") as there:
        assert there["value"].dims == ("realisation", "member", "time")
        assert_identical(there.load(), here.load())


def test_killed_worker_and_resume_change_no_bit(client, tmp_path):
    """A streamed study into a Zarr store on the cluster, stopped after its
    first block with a worker killed, then resumed: the same bits as one
    uninterrupted local run."""
    import xarray as xr
    study = small_study(realisations=400)
    velk.study(study, block_size=400, output=tmp_path / "local.zarr")
    kill = _kill_one_worker_at_first_block(client)

    def kill_and_stop(done, total):
        kill(done, total)
        raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        velk.study(study, client, block_size=10, output=tmp_path / "cluster.zarr", resume=True,
                   progress=kill_and_stop)
    client.wait_for_workers(WORKERS, timeout=120)
    velk.study(study, client, output=tmp_path / "cluster.zarr", resume=True)
    with xr.open_zarr(tmp_path / "local.zarr") as here, \
            xr.open_zarr(tmp_path / "cluster.zarr") as there:
        assert_identical(there.load(), here.load())


def test_blocks_longer_than_the_poll_interval(client, monkeypatch):
    """The cluster is looked at whenever no block has finished for a while;
    distributed's wait raises on that timeout, which must not end the study."""
    from velk.study import runner
    monkeypatch.setattr(runner, "_WAIT_SECONDS", 0.001)
    study = small_study(realisations=200)
    assert_identical(velk.study(study, client, block_size=100), velk.study(study, block_size=100))


def _kill_one_worker_at_first_block(client):
    """A progress callback that SIGKILLs one worker process when the first
    block is in, while the others are in flight; its nanny starts a new one."""
    killed = []

    def progress(done, total):
        if not killed:
            victim = sorted(client.scheduler_info()["workers"])[0]
            pid = client.run(os.getpid, workers=[victim])[victim]
            os.kill(pid, signal.SIGKILL)
            killed.append(pid)

    progress.killed = killed
    return progress


def test_killed_worker_changes_no_bit(client):
    study = small_study(keep_curves=True, realisations=400)
    local = velk.study(study, block_size=400)
    progress = _kill_one_worker_at_first_block(client)
    assert_identical(velk.study(study, client, block_size=10, progress=progress), local)
    assert progress.killed


def test_losing_every_worker_fails_with_a_clear_message():
    """One worker, and no second chance for a task whose worker dies; the
    blocks are long enough that the worker is busy with some when killed."""
    from velk.study.runner import StudyError
    study = small_study(realisations=6000)
    with dask.config.set({**TIMEOUTS, "distributed.scheduler.allowed-failures": 0}):
        with _cluster(1) as cluster, distributed.Client(cluster, timeout=60) as one:
            one.wait_for_workers(1, timeout=120)
            with pytest.raises(StudyError, match=r"realisations \d+ to \d+: every worker "
                                                 r"that ran them died"):
                velk.study(study, one, block_size=500,
                           progress=_kill_one_worker_at_first_block(one))
