"""The picture of a study: its percentile band over time with the median
(and the mean), the realisations' peaks drawn over it, and the
distribution of the peak values beside it; below them, which parameters
drive the output at each time and its peak (rank correlations); for a
decay chain's study, each member's."""
from __future__ import annotations

import numpy as np


def plot_study(dataset, path=None, *, log_x=True, log_y=True, title=None, peaks=2000,
               members=None):
    """Draws the band (between the lowest and highest percentile, inner
    pairs darker), the median (the 50th percentile, or the middle one), the
    mean, up to ``peaks`` peak points, and a histogram of the peak values;
    under them the Spearman rank correlation of each parameter with the
    output over time and with the peak.  A decay chain's study draws these
    for each of ``members`` (names; default every member), one under the
    other, each named.  Saves to ``path`` when given; returns the
    matplotlib Figure."""
    import matplotlib.pyplot as plt
    in_time = "sensitivity_in_time" in dataset
    rows = 2 if in_time else 1
    if "member" in dataset.dims:
        names = [str(m) for m in dataset["member"].values] if members is None else list(members)
        parts = [(dataset.sel(member=name), name) for name in names]
    else:
        parts = [(dataset, None)]
    figure, axes = plt.subplots(rows * len(parts), 2,
                                figsize=(11, (8.5 if in_time else 4.5) * len(parts)),
                                gridspec_kw={"width_ratios": [2.2, 1]}, squeeze=False)
    for k, (part, name) in enumerate(parts):
        _draw(part, axes[rows * k:rows * (k + 1)], log_x=log_x, log_y=log_y, peaks=peaks)
        if name is not None:
            axes[rows * k][0].set_title(f"member {name}")
    name = title if title is not None else dataset.attrs.get("title")
    if name:
        figure.suptitle(name)
    figure.tight_layout()
    if path is not None:
        figure.savefig(path)
    return figure


def _draw(dataset, axes, *, log_x, log_y, peaks):
    """One output's band, peaks and histogram on axes[0], its sensitivities
    on axes[1] when the dataset has them."""
    times = dataset["time"].values
    levels = dataset["percentile"].values
    bands = dataset["percentiles"].values
    order = np.argsort(levels)
    levels, bands = levels[order], bands[order]
    in_time = "sensitivity_in_time" in dataset
    (curves, histogram) = axes[0]

    def shown(values):
        values = np.array(values, dtype=float)
        if log_y:
            values[~(values > 0.0)] = np.nan
        return values

    pairs = len(levels) // 2
    for k in range(pairs):
        low, high = levels[k], levels[-1 - k]
        curves.fill_between(times, shown(bands[k]), shown(bands[-1 - k]), color="tab:blue",
                            alpha=0.18 + 0.5 * k / max(pairs, 1), linewidth=0,
                            label=f"{low:g}-{high:g} %")
    middle = np.flatnonzero(levels == 50.0)
    middle = int(middle[0]) if middle.size else len(levels) // 2
    curves.plot(times, shown(bands[middle]), color="tab:blue",
                label="median" if levels[middle] == 50.0 else f"{levels[middle]:g} %")
    curves.plot(times, shown(dataset["mean"].values), color="black", linestyle="--",
                linewidth=1, label="mean")
    peak_value = dataset["peak_value"].values
    peak_time = dataset["peak_time"].values
    step = max(1, peak_value.size // max(peaks, 1))
    curves.scatter(peak_time[::step], shown(peak_value[::step]), s=4, color="tab:red",
                   alpha=0.3, label="peaks")
    if log_x:
        curves.set_xscale("log")
    if log_y:
        curves.set_yscale("log")
        positive = bands[bands > 0.0]
        if positive.size:
            top = max(float(np.nanmax(peak_value)), float(positive.max()))
            curves.set_ylim(max(float(positive.min()), top * 1e-12), top * 2)
    curves.set_xlabel("time")
    curves.set_ylabel("output")
    curves.legend(loc="best", fontsize="small")
    positive = peak_value[peak_value > 0.0]
    if log_y and positive.size:
        edges = np.geomspace(positive.min(), positive.max(), 41) if positive.min() < \
            positive.max() else 40
        histogram.hist(positive, bins=edges, color="tab:red", alpha=0.7)
        histogram.set_xscale("log")
    else:
        histogram.hist(peak_value, bins=40, color="tab:red", alpha=0.7)
    histogram.set_xlabel("peak value")
    histogram.set_ylabel("realisations")
    if in_time:
        _plot_sensitivities(dataset, *axes[1], log_x=log_x)


def _plot_sensitivities(dataset, over_time, at_peak, *, log_x):
    """Spearman's rank correlation of each parameter with the output over
    time (NaN where the output does not vary), and with the peak value."""
    times = dataset["time"].values
    labels = [str(label) for label in dataset["parameter"].values]
    in_time = dataset["sensitivity_in_time"].values
    for j, label in enumerate(labels):
        over_time.plot(times, in_time[j], label=label)
    over_time.axhline(0.0, color="grey", linewidth=0.5)
    over_time.set_ylim(-1.05, 1.05)
    if log_x:
        over_time.set_xscale("log")
    over_time.set_xlabel("time")
    over_time.set_ylabel("rank correlation with the output")
    over_time.legend(loc="best", fontsize="small")
    at_peak.barh(np.arange(len(labels)), dataset["sensitivity"].values,
                 color=[f"C{j}" for j in range(len(labels))])
    at_peak.set_yticks(np.arange(len(labels)), labels, fontsize="small")
    at_peak.invert_yaxis()
    at_peak.axvline(0.0, color="grey", linewidth=0.5)
    at_peak.set_xlim(-1.05, 1.05)
    at_peak.set_xlabel("rank correlation with the peak value")
