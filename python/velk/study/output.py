"""A study's output file: NetCDF-4 (``.nc``) or Zarr (``.zarr``).

Everything is written under ``NAME.partial`` and moved to ``NAME`` only
when the study has finished, so a failed study leaves nothing behind.  With
``keep_curves`` every block's values and errors go to the file as the block
arrives (netCDF4 region writes, or xarray ``to_zarr(region=...)``), chunked
one block of realisations by all times; the summaries are added at the end
with xarray.
"""
from __future__ import annotations

import contextlib
import os
import shutil
from pathlib import Path

import numpy as np

FORMATS = {".nc": "netcdf", ".zarr": "zarr"}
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

    def __init__(self, path, *, realisations, times, block_size, keep_curves):
        self.path = Path(path)
        self.format = output_format(self.path)
        self.partial = self.path.with_name(self.path.name + ".partial")
        self.keep_curves = keep_curves
        self._handle = None
        _remove(self.partial)
        if keep_curves:
            try:
                with _writing(self.path):
                    self._create(realisations, times, block_size)
            except BaseException:
                self.abandon()
                raise

    def _create(self, realisations, times, block_size):
        chunk = (min(block_size, realisations), len(times))
        if self.format == "netcdf":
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
            import xarray as xr
            block = xr.Dataset({"value": (("realisation", "time"), values),
                                "error": (("realisation", "time"), errors)})
            block.to_zarr(self.partial, region={"realisation":
                                                slice(start, start + values.shape[0])})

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
        """Removes the partial file, whatever state the failure left it in."""
        try:
            self.close_curves()
        except OutputError:
            pass                     # the failure being handled already says why
        finally:
            _remove(self.partial)
