"""Percentile bands of a Monte Carlo study, with the velk Python package.

Samples the leg's velocity, dispersivity and retardation and the source's
release rate for 2,000 realisations of examples/source-leg-divisor.json,
evaluates every realisation at 80 times on the accurate engine in one batch,
and draws the median breakthrough curve with its 50 % and 90 % bands.

    build-python/venv/bin/python examples/python_percentile_bands.py [PNG]

(after the install of the README's Python section; writes
percentile_bands.png by default).
"""
# %% Set-up
import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")  # files only; drop this line in a notebook
import matplotlib.pyplot as plt
import numpy as np
import pandas as pd

import velk

output = Path(sys.argv[1] if len(sys.argv) > 1 else "percentile_bands.png")
template = velk.load(Path(__file__).with_name("source-leg-divisor.json"))
print(template)

# %% Sample the parameters: one row per realisation, columns "RECORD.parameter"
# with records counted from 0 (record 0 is the source, record 1 the leg), as
# velk batch --template, gradients, fits and studies label them.
realisations = 2000
generator = np.random.default_rng(np.random.SeedSequence(20261230))
samples = pd.DataFrame({
    "0.rate": generator.uniform(0.05, 0.15, realisations),
    "1.velocity": generator.lognormal(mean=0.0, sigma=0.3, size=realisations),
    "1.dispersivity": generator.uniform(0.2, 1.5, realisations),
    "1.retardation": generator.triangular(1.0, 1.5, 3.0, realisations),
})
samples.index.name = "draw"

# %% One batch on every core: values and errors as xarray.DataArrays
# (realisation x time).
times = np.geomspace(1.0, 300.0, 80)
values, errors = velk.evaluate_batch(samples, times, template=template)
# A realisation whose estimates miss the tolerance (1e-12) anywhere has a
# positive status (and gave an AccuracyWarning); its errors say by how much.
missed = int((values.status > 0).sum())
print(f"{values.sizes['realisation']} realisations x {values.sizes['time']} times; "
      f"{missed} missed the tolerance somewhere; largest relative error estimate "
      f"{float((errors / values.where(values > 0)).max()):.1e}")

# %% Percentiles across the realisations at each time.
bands = values.quantile([0.05, 0.25, 0.5, 0.75, 0.95], dim="realisation")
median = bands.sel(quantile=0.5)
peak_time = float(median.idxmax("time"))
print(f"median curve peaks at t = {peak_time:.3g} with {float(median.max()):.4g}")

# %% The plot.
fig, ax = plt.subplots(figsize=(7, 4.5))
ax.fill_between(times, bands.sel(quantile=0.05), bands.sel(quantile=0.95), alpha=0.25,
                color="tab:blue", linewidth=0, label="5-95 %")
ax.fill_between(times, bands.sel(quantile=0.25), bands.sel(quantile=0.75), alpha=0.45,
                color="tab:blue", linewidth=0, label="25-75 %")
ax.plot(times, median, color="tab:blue", label="median")
ax.set_xscale("log")
ax.set_xlabel("time")
ax.set_ylabel("output")
ax.set_title(f"{template.name}: {realisations} realisations")
ax.legend()
fig.tight_layout()
fig.savefig(output, dpi=120)
print(f"wrote {output}")
