"""A study's times: a list of numbers, or the tool's text forms --
``"1,2,5"``, ``"lin:START:STOP:N"`` (N evenly spaced, both ends included)
and ``"log:START:STOP:N"`` (N evenly spaced in log t).  Times must be
positive and increasing; a range has 2 to MAX_TIMES times."""
from __future__ import annotations

import math
import numbers

import numpy as np

MAX_TIMES = 1_000_000


def _number(text, role, whole):
    try:
        value = float(text)
    except ValueError:
        raise ValueError(f'times "{whole}": {role} "{text}" is not a number') from None
    if not math.isfinite(value):
        raise ValueError(f'times "{whole}": {role} "{text}" is not a finite number')
    if not value > 0.0:
        raise ValueError(f'times "{whole}": {role} {text} is not positive (the output is '
                         "evaluated after t = 0)")
    return value


def _range(text, logarithmic):
    parts = [part.strip() for part in text.split(":")]
    if len(parts) != 4:
        raise ValueError(f'times "{text}": a range is {parts[0]}:START:STOP:N, with three '
                         f'values after "{parts[0]}:"')
    start = _number(parts[1], "START", text)
    stop = _number(parts[2], "STOP", text)
    try:
        count = int(parts[3])
    except ValueError:
        raise ValueError(f'times "{text}": N "{parts[3]}" is not a whole number') from None
    if not 2 <= count <= MAX_TIMES:
        raise ValueError(f'times "{text}": N must be between 2 and {MAX_TIMES}, got {parts[3]}')
    if not stop > start:
        raise ValueError(f'times "{text}": STOP must be greater than START')
    steps = count - 1
    if logarithmic:
        a, b = math.log(start), math.log(stop)
        times = [math.exp(a + (i / steps) * (b - a)) for i in range(count)]
    else:
        times = [start + (i / steps) * (stop - start) for i in range(count)]
    times[0], times[-1] = start, stop
    return times


def parse_times(times):
    """The times as a 1-D float array, checked."""
    if isinstance(times, str):
        text = times.strip()
        if not text:
            raise ValueError('times are empty; give a list [1, 2, 5] or a range '
                             '"log:0.1:1000:50"')
        if text.startswith("lin:"):
            values = _range(text, False)
        elif text.startswith("log:"):
            values = _range(text, True)
        elif ":" in text:
            raise ValueError(f'times "{text}": a range starts with "lin:" or "log:"')
        else:
            values = [_number(item.strip(), "time", text) for item in text.split(",")]
    else:
        try:
            items = list(np.atleast_1d(np.asarray(times, dtype=object)))
        except TypeError:
            raise TypeError(f"times must be a list of numbers or a range text, got "
                            f"{times!r}") from None
        values = []
        for item in items:
            if isinstance(item, bool) or not isinstance(item, numbers.Real):
                raise TypeError(f"times must be numbers, got {item!r}")
            value = float(item)
            if not (math.isfinite(value) and value > 0.0):
                raise ValueError(f"times must be positive finite numbers, got {item!r}")
            values.append(value)
    array = np.array(values, dtype=float)
    if array.size == 0:
        raise ValueError("a study needs at least one time")
    if array.size > MAX_TIMES:
        raise ValueError(f"a study takes at most {MAX_TIMES} times, got {array.size}")
    falls = np.flatnonzero(~(np.diff(array) > 0.0))
    if falls.size:
        i = int(falls[0])
        raise ValueError(f"times must increase, but {array[i + 1]!r} follows {array[i]!r}")
    return array
