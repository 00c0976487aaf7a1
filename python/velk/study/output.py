"""A study's output file: NetCDF-4 (``.nc``) or Zarr (``.zarr``).

Everything is written under ``NAME.partial`` and moved to ``NAME`` only
when the study has finished, so a failed study leaves nothing behind.  With
``keep_curves`` every block's values and errors go to the file as the block
arrives (netCDF4 region writes, or xarray ``to_zarr(region=...)``), chunked
one block of realisations by all times; the summaries are added at the end
with xarray.

A Zarr store is written block by block by whoever runs the block (a Dask
worker, when the store is on a folder every worker sees): its curves into
their own chunks, then the block's record -- its samples, peaks and summary
parts, one small file under ``NAME.partial/.blocks`` written whole or not
at all.  A study run again with ``resume`` on a partial store of the same
study reads the finished blocks' records instead of running them, to the
same bits; a resumable study that fails keeps its partial store.
"""
from __future__ import annotations

import contextlib
import os
import shutil
import tempfile
from pathlib import Path

import numpy as np

FORMATS = {".nc": "netcdf", ".zarr": "zarr"}
BLOCKS = ".blocks"               # the block records of a Zarr store being written
RECORD_FIELDS = ("samples", "status", "peak_value", "peak_time", "minimum", "maximum")
CURVE_ATTRS = {
    "value": {"long_name": "output of the chain"},
    "error": {"long_name": "absolute error estimate of the value"},
}


class OutputError(OSError):
    """The output could not be written (a full disk, a lost folder); the
    partial file is gone."""


@contextlib.contextmanager
def _writing(path):
    """Turns a failed write (an OSError, or netCDF4's RuntimeError for an
    HDF5 failure such as a full disk) into an OutputError naming the file."""
    try:
        yield
    except (OSError, RuntimeError) as error:
        if isinstance(error, OSError):
            reason = error.strerror or str(error)
        else:
            reason = f"{error} (is the disk full?)"     # HDF5 does not say why
        raise OutputError(f"cannot write {path}: {reason}") from None


def output_format(path):
    """The format of an output path, refusing an unknown suffix."""
    suffix = Path(path).suffix.lower()
    if suffix not in FORMATS:
        raise ValueError(f"output {str(path)!r}: the name must end in .nc (NetCDF-4) or "
                         ".zarr (Zarr)")
    return FORMATS[suffix]


def _remove(path):
    if path.is_dir():
        shutil.rmtree(path)
    elif path.exists():
        path.unlink()


class OutputFile:
    """The output being written: ``write_curves`` per block, ``finish`` with
    the summary dataset, ``abandon`` on failure."""

    def __init__(self, path, *, realisations, times, block_size, keep_curves,
                 fingerprint="", resume=False):
        self.path = Path(path)
        self.format = output_format(self.path)
        self.partial = self.path.absolute().with_name(self.path.name + ".partial")
        self.keep_curves = keep_curves
        self.resume = resume and self.format == "zarr"
        self._handle = None
        if self.resume and partial_fingerprint(self.path) == (fingerprint, block_size):
            return                      # the finished blocks are kept
        _remove(self.partial)
        if keep_curves or self.format == "zarr":
            try:
                with _writing(self.path):
                    self._create(realisations, times, block_size)
                    if self.format == "zarr":
                        import zarr
                        group = zarr.open_group(str(self.partial), mode="a")
                        group.attrs.update({"velk_study_partial": fingerprint,
                                            "velk_block_size": block_size})
                        (self.partial / BLOCKS).mkdir()
            except BaseException:
                self.resume = False
                self.abandon()
                raise

    @property
    def store(self):
        """The partial Zarr store that blocks write themselves to, or None."""
        return str(self.partial) if self.format == "zarr" else None

    def finished_blocks(self):
        """The records of the blocks already in the store (resume)."""
        if self.format != "zarr":
            return []
        return [read_record(path) for path in sorted((self.partial / BLOCKS).glob("*.npz"))]

    def _create(self, realisations, times, block_size):
        chunk = (min(block_size, realisations), len(times))
        if not self.keep_curves:
            import zarr
            zarr.open_group(str(self.partial), mode="w")
        elif self.format == "netcdf":
            import netCDF4
            self._handle = netCDF4.Dataset(self.partial, "w", format="NETCDF4")
            self._handle.createDimension("realisation", realisations)
            self._handle.createDimension("time", len(times))
            for name, attrs in CURVE_ATTRS.items():
                variable = self._handle.createVariable(name, "f8", ("realisation", "time"),
                                                       chunksizes=chunk)
                variable.setncatts(attrs)
        else:
            import dask.array as da
            import xarray as xr
            skeleton = xr.Dataset({name: (("realisation", "time"),
                                          da.zeros((realisations, len(times)), chunks=chunk),
                                          attrs)
                                   for name, attrs in CURVE_ATTRS.items()})
            skeleton.to_zarr(self.partial, compute=False)

    def write_curves(self, start, values, errors):
        with _writing(self.path):
            self._write_curves(start, values, errors)

    def _write_curves(self, start, values, errors):
        if self.format == "netcdf":
            self._handle["value"][start:start + values.shape[0], :] = values
            self._handle["error"][start:start + values.shape[0], :] = errors
        else:
            write_zarr_curves(self.partial, start, values, errors)

    def close_curves(self):
        handle, self._handle = self._handle, None     # a failed close is not retried
        if handle is not None:
            with _writing(self.path):
                handle.close()

    def curve_columns(self, name, first, last):
        """Values of curve variable ``name`` at times first..last-1."""
        import xarray as xr
        opened = xr.open_dataset(self.partial, engine="netcdf4") if self.format == "netcdf" \
            else xr.open_zarr(self.partial)
        with opened:
            return np.asarray(opened[name][:, first:last].values)

    def finish(self, summary):
        """Adds the summaries, then moves the file to its name."""
        self.close_curves()
        with _writing(self.path):
            if self.format == "zarr":
                import zarr
                _remove(self.partial / BLOCKS)
                attrs = zarr.open_group(str(self.partial), mode="a").attrs
                for name in ("velk_study_partial", "velk_block_size"):
                    attrs.pop(name, None)
            if self.format == "netcdf":
                summary.to_netcdf(self.partial, mode="a" if self.keep_curves else "w",
                                  engine="netcdf4", format="NETCDF4")
            else:
                summary.to_zarr(self.partial, mode="a" if self.keep_curves else "w")
            _remove(self.path)
            os.replace(self.partial, self.path)

    def open(self):
        import xarray as xr
        if self.format == "netcdf":
            return xr.open_dataset(self.path, engine="netcdf4")
        return xr.open_zarr(self.path)

    def abandon(self):
        """Removes the partial file, whatever state the failure left it in
        (a resumable store is kept for the next run)."""
        try:
            self.close_curves()
        except OutputError:
            pass                     # the failure being handled already says why
        finally:
            if not self.resume:
                _remove(self.partial)


def partial_fingerprint(path):
    """(study fingerprint, block size) of the partial Zarr store of output
    ``path``, or None when there is none."""
    partial = Path(path).with_name(Path(path).name + ".partial")
    if not (partial / BLOCKS).is_dir():
        return None
    try:
        import zarr
        attrs = zarr.open_group(str(partial), mode="r").attrs
        return attrs["velk_study_partial"], attrs["velk_block_size"]
    except (KeyError, ValueError, OSError):
        return None


def write_zarr_curves(store, start, values, errors):
    """A block's curves into their own chunks of the store."""
    import xarray as xr
    block = xr.Dataset({"value": (("realisation", "time"), values),
                        "error": (("realisation", "time"), errors)})
    block.to_zarr(store, region={"realisation": slice(start, start + values.shape[0])})


def write_block(store, result):
    """A finished block into the partial Zarr store: its curves (when kept),
    then its record, whole or not at all.  Returns the result without its
    curves when they went to the store."""
    import io
    from .blocks import BlockResult
    with _writing(str(store)[:-len(".partial")]):
        if result.errors is not None:
            write_zarr_curves(store, result.start, result.values, result.errors)
        fields = {name: getattr(result, name) for name in RECORD_FIELDS}
        fields.update({f"histogram_{k}": part for k, part in enumerate(result.histogram)})
        if result.errors is None and result.values is not None:
            fields["head"] = result.values            # the curves of the sensitivities in time
        record = io.BytesIO()
        np.savez(record, start=result.start, stop=result.stop, **fields)
        folder = Path(store) / BLOCKS
        handle, scratch = tempfile.mkstemp(dir=folder, suffix=".tmp")
        try:
            with os.fdopen(handle, "wb") as stream:
                stream.write(record.getbuffer())
            os.replace(scratch, folder / f"{result.start:012d}-{result.stop:012d}.npz")
        except BaseException:
            with contextlib.suppress(OSError):
                os.unlink(scratch)
            raise
    if result.errors is None:
        return result
    return BlockResult(**{**result.__dict__, "values": None, "errors": None})


def read_record(path):
    """A block's record as a BlockResult (its curves stay in the store)."""
    from .blocks import BlockResult
    with np.load(path) as record:
        return BlockResult(start=int(record["start"]), stop=int(record["stop"]),
                           histogram=tuple(record[f"histogram_{k}"] for k in range(5)),
                           values=record["head"] if "head" in record else None,
                           **{name: record[name] for name in RECORD_FIELDS})
