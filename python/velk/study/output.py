"""A study's output file: NetCDF-4 (``.nc``) or Zarr (``.zarr``).

Everything is written under ``NAME.partial`` and moved to ``NAME`` only
when the study has finished, so a failed study leaves nothing behind.  
A Zarr store is made at the start with every per-realisation variable
(``fields.FIELDS``: samples, status, peaks, and with ``keep_curves`` the
curves), chunked one block of realisations by the rest, and written block
by block by whoever runs the block (a Dask worker, when the store is on a
folder every worker sees), so the client holds none of them: its rows into
their own chunks, then the
block's record -- its summary parts and the build that ran it, one small
file under ``NAME.partial/.blocks`` written whole or not at all.  A study
run again with ``resume`` on a partial store of the same study and build
reads the finished blocks' records instead of running them, to the same
bits; a resumable study that fails keeps its partial store.  The summaries
are added at the end with xarray.

A NetCDF-4 file gets the curves as the blocks arrive (netCDF4 region
writes, by the client); the other per-realisation variables are held here
and written with the summaries.  (HDF5 crashes at the process's exit when
a file of more than two such variables failed to close, as on a full
disk.)
"""
from __future__ import annotations

import contextlib
import os
import shutil
import tempfile
from pathlib import Path

import numpy as np

from .fields import dimension_sizes, field_shape, flat_columns, study_fields
from .memory_rows import MemoryRows

FORMATS = {".nc": "netcdf", ".zarr": "zarr"}
BLOCKS = ".blocks"               # the block records of a Zarr store being written
SUMMARY_PARTS = ("minimum", "maximum")    # a block record's summaries beside its histogram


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
    """The output being written: ``write`` per block (the rows the client
    holds), ``columns`` to read them back, ``finish`` with the summary
    dataset, ``abandon`` on failure."""

    def __init__(self, path, study, *, block_size, fingerprint="", build="", resume=False):
        self.path = Path(path)
        self.format = output_format(self.path)
        self.partial = self.path.absolute().with_name(self.path.name + ".partial")
        self.fields = study_fields(study)
        self.resume = resume and self.format == "zarr"
        self._handle = None
        self.held = None            # a NetCDF file's variables other than the curves
        if self.format == "netcdf":
            self.held = MemoryRows(study, [f for f in self.fields if not f.curves])
            self.fields = tuple(f for f in self.fields if f.curves)
        if self.resume and partial_state(self.path) == (fingerprint, block_size, build):
            return                      # the finished blocks are kept
        _remove(self.partial)
        try:
            with _writing(self.path):
                self._create(dimension_sizes(study), block_size)
                if self.format == "zarr":
                    import zarr
                    group = zarr.open_group(str(self.partial), mode="a")
                    group.attrs.update({"velk_study_partial": fingerprint,
                                        "velk_block_size": block_size, "velk_build": build})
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
        """The records of the blocks already in the store (resume), read one
        at a time."""
        if self.format != "zarr":
            return
        for path in sorted((self.partial / BLOCKS).glob("*.npz")):
            yield read_record(path)

    def _create(self, sizes, block_size):
        def chunks(field):
            shape = field_shape(field, sizes)
            return (min(block_size, sizes["realisation"]),) + shape[1:]

        if self.format == "netcdf":
            if not self.fields:
                return
            import netCDF4
            self._handle = netCDF4.Dataset(self.partial, "w", format="NETCDF4")
            self._handle.set_auto_mask(False)
            for dim in dict.fromkeys(dim for field in self.fields for dim in field.dims):
                self._handle.createDimension(dim, sizes[dim])
            for field in self.fields:
                variable = self._handle.createVariable(field.name, field.dtype, field.dims,
                                                       chunksizes=chunks(field))
                variable.setncatts(field.attrs)
            return
        import zarr
        group = zarr.open_group(str(self.partial), mode="w")
        for field in self.fields:
            array = group.create_dataset(field.name, shape=field_shape(field, sizes),
                                         chunks=chunks(field), dtype=field.dtype,
                                         fill_value=None)
            array.attrs.update({"_ARRAY_DIMENSIONS": list(field.dims), **field.attrs})

    def write(self, start, rows):
        """A block's rows, written here (a Zarr store's blocks write themselves)."""
        if not rows:
            return
        with _writing(self.path):
            if self.format == "netcdf":
                for name, block in rows.items():
                    if name in self.held.arrays:
                        self.held.write(start, {name: block})
                    else:
                        self._handle[name][start:start + block.shape[0]] = block
            else:
                write_zarr_rows(self.partial, start, rows)

    def _close(self):
        handle, self._handle = self._handle, None     # a failed close is not retried
        if handle is not None:
            with _writing(self.path):
                handle.close()

    def columns(self, name, first=None, last=None, count=None):
        """Variable ``name`` as written, of the first ``count`` realisations
        (all by default), its columns first..last-1 when it has them."""
        if self.format == "netcdf":
            if name in self.held.arrays:
                return self.held.columns(name, first, last, count)
            variable = self._handle[name]
        else:
            import zarr
            variable = zarr.open_array(str(self.partial / name), mode="r")
        if len(variable.shape) == 1:
            return np.asarray(variable[:count])
        return flat_columns(variable, first, last, count)

    def variables(self):
        """(coordinates, data variables) held here for the dataset (those
        not yet in the file)."""
        return self.held.variables() if self.held is not None else ({}, {})

    def finish(self, summary):
        """Adds the summaries, then moves the file to its name."""
        self._close()
        with _writing(self.path):
            if self.format == "zarr":
                import zarr
                _remove(self.partial / BLOCKS)
                attrs = zarr.open_group(str(self.partial), mode="a").attrs
                for name in ("velk_study_partial", "velk_block_size", "velk_build"):
                    attrs.pop(name, None)
                summary.to_zarr(self.partial, mode="a")
            else:
                summary.to_netcdf(self.partial, mode="a" if self.fields else "w",
                                  engine="netcdf4", format="NETCDF4")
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
            self._close()
        except OutputError:
            pass                     # the failure being handled already says why
        finally:
            if not self.resume:
                _remove(self.partial)


def partial_state(path):
    """(study fingerprint, block size, build) of the partial Zarr store of
    output ``path``, or None when there is none."""
    partial = Path(path).with_name(Path(path).name + ".partial")
    if not (partial / BLOCKS).is_dir():
        return None
    try:
        import zarr
        attrs = zarr.open_group(str(partial), mode="r").attrs
        return attrs["velk_study_partial"], attrs["velk_block_size"], attrs.get("velk_build")
    except (KeyError, ValueError, OSError):
        return None


def write_zarr_rows(store, start, rows):
    """A block's rows into their own chunks of the store's arrays."""
    import zarr
    for name, block in rows.items():
        zarr.open_array(os.path.join(store, name), mode="r+")[start:start + block.shape[0]] = \
            block


def write_block(store, result):
    """A finished block into the partial Zarr store: its rows, then its
    record, whole or not at all.  Returns the result without its rows."""
    import dataclasses
    import io
    with _writing(str(store)[:-len(".partial")]):
        write_zarr_rows(store, result.start, result.rows)
        fields = {name: getattr(result, name) for name in SUMMARY_PARTS}
        fields.update({f"histogram_{k}": part for k, part in enumerate(result.histogram)})
        if result.head is not None:
            fields["head"] = result.head            # the curves of the sensitivities in time
        record = io.BytesIO()
        np.savez(record, start=result.start, stop=result.stop, build=result.build, **fields)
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
    return dataclasses.replace(result, rows={})


def read_record(path):
    """A block's record as a BlockResult (its rows stay in the store)."""
    from .blocks import BlockResult
    with np.load(path) as record:
        return BlockResult(start=int(record["start"]), stop=int(record["stop"]), rows={},
                           histogram=tuple(record[f"histogram_{k}"] for k in range(5)),
                           head=record["head"] if "head" in record else None,
                           build=str(record["build"]),
                           **{name: record[name] for name in SUMMARY_PARTS})
