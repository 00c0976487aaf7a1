"""The numbers the package takes from Python, converted only where the
conversion keeps their meaning.

numpy would take ``True`` as 1.0, ``None`` as NaN, ``2**32 + 17`` as 17 in
a 32-bit array and ``1+2j`` as 1.0; each of these is refused here instead,
with the argument, the place and the value in the message (the value cut to
a readable length).
"""
from __future__ import annotations

import numbers
import operator
import reprlib

import numpy as np

# numpy's kind codes of the arrays that hold plain numbers.
_NUMBER_KINDS = "iuf"
_INTEGER_KINDS = "iu"

_shortened = reprlib.Repr()
_shortened.maxstring = 60
_shortened.maxother = 60
_shortened.maxlist = _shortened.maxtuple = 6
_shortened.maxlong = 40


def shown(value):
    """The value's repr, cut to a readable length."""
    if isinstance(value, np.ndarray):
        with np.printoptions(threshold=12, edgeitems=3, precision=17):
            text = repr(value)
        return text if len(text) <= 200 else text[:197] + "..."
    return _shortened.repr(value)


def _is_boolean(item):
    return isinstance(item, (bool, np.bool_))


def _first_boolean(value, place=()):
    """The place of the first bool in nested lists and tuples, or None:
    numpy gives ``[1.0, True]`` a float dtype, so only the items tell."""
    for index, item in enumerate(value):
        if _is_boolean(item):
            return place + (index,)
        if isinstance(item, (list, tuple)):
            found = _first_boolean(item, place + (index,))
            if found is not None:
                return found
    return None


def _place(name, place):
    return name + "".join(f"[{index}]" for index in place)


def _item(value, place):
    for index in place:
        value = value[index]
    return value


def _as_array(value, name, form):
    """numpy's array of the value; a ragged list is a ValueError, what numpy
    cannot hold a TypeError."""
    try:
        return np.asarray(value)
    except ValueError as error:
        raise ValueError(f"{name} must be {form} ({error})") from None
    except (TypeError, OverflowError) as error:
        raise TypeError(f"{name} must be {form}, got {shown(value)} ({error})") from None


def number_array(value, name, form):
    """``value`` as a C-contiguous float64 array (any shape).  ``name`` is
    the argument in messages, ``form`` what it must be ("a number or a 1-D
    array of numbers").  Refuses None, booleans, text, complex numbers and
    other objects (TypeError) and numbers beyond a double (ValueError)."""
    if value is None:
        raise TypeError(f"{name} must be {form}, got None")
    if _is_boolean(value):
        raise TypeError(f"{name} is {value!r}; a boolean is not a number ({name} must be {form})")
    if isinstance(value, (list, tuple)):
        place = _first_boolean(value)
        if place is not None:
            raise TypeError(f"{_place(name, place)} is {_item(value, place)!r}; a boolean is "
                            f"not a number ({name} must be {form})")
    if np.ma.isMaskedArray(value) and np.ma.getmaskarray(value).any():
        place = np.argwhere(np.ma.getmaskarray(value))[0]
        raise ValueError(f"{_place(name, tuple(place))} is masked; {name} must be {form}")
    array = _as_array(value, name, form)
    kind = array.dtype.kind
    if kind == "b":
        raise TypeError(f"{name} holds booleans ({shown(value)}); a boolean is not a number "
                        f"({name} must be {form})")
    if kind == "O":
        return _object_numbers(array, name, form, value)
    if kind not in _NUMBER_KINDS:
        raise TypeError(f"{name} must be {form}, got {shown(value)}")
    with np.errstate(over="ignore"):
        converted = np.asarray(array, dtype=float, order="C")
    if array.dtype.itemsize > converted.dtype.itemsize:
        # long double: finite values beyond a double's range
        beyond = np.isfinite(array) & ~np.isfinite(converted)
        if beyond.any():
            place = tuple(np.argwhere(beyond)[0])
            where = _place(name, place) if array.ndim else name
            raise ValueError(f"{where} is {shown(array[place])}, beyond the range of a double")
    return converted


def _object_numbers(array, name, form, value):
    """An array of Python objects (integers beyond 64 bits, Fractions, a mix
    with None...): each must be a real number a double can hold."""
    result = np.empty(array.shape, dtype=float)
    for place, item in np.ndenumerate(array):
        where = _place(name, place) if array.ndim else name
        if _is_boolean(item):
            raise TypeError(f"{where} is {item!r}; a boolean is not a number ({name} must be "
                            f"{form})")
        if not isinstance(item, numbers.Real):
            raise TypeError(f"{name} must be {form}, got {shown(value)} ({where} is "
                            f"{shown(item)})")
        try:
            result[place] = float(item)
        except OverflowError:
            raise ValueError(f"{where} is {shown(item)}, beyond the range of a double") from None
    return result


def real(value, name, form):
    """``value`` as a float: refuses booleans, None, text and other objects
    (TypeError) and numbers beyond a double (ValueError)."""
    if _is_boolean(value) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be {form}, got {shown(value)}")
    try:
        return float(value)
    except OverflowError:
        raise ValueError(f"{name} is {shown(value)}, beyond the range of a double") from None


def integer(value, name, low, high, form):
    """``value`` as a Python int in [low, high]: refuses booleans and what is
    not an integer (TypeError) and integers out of range (ValueError), never
    wrapping them."""
    if _is_boolean(value):
        raise TypeError(f"{name} is {value!r}; a boolean is not a number ({name} must be {form})")
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be {form}, got {shown(value)}") from None
    if not low <= number <= high:
        raise ValueError(f"{name} must be {form}, got {shown(number)}")
    return number


def integer_array(value, name, low, high, form):
    """``value`` as an int32 array of integers in [low, high] (high below
    2**31): refuses booleans, floats and objects (TypeError) and the first
    integer out of range, naming its place (ValueError)."""
    if value is None or _is_boolean(value):
        raise TypeError(f"{name} must be {form}, got {value!r}")
    if isinstance(value, (list, tuple)):
        place = _first_boolean(value)
        if place is not None:
            raise TypeError(f"{_place(name, place)} is {_item(value, place)!r}; a boolean is "
                            f"not a number ({name} must be {form})")
    array = _as_array(value, name, form)
    if array.size == 0 and array.dtype.kind in _NUMBER_KINDS:
        return np.zeros(array.shape, dtype=np.int32)
    if array.dtype.kind == "O" and array.size and all(
            isinstance(item, numbers.Integral) and not _is_boolean(item) for item in array.flat):
        # Python integers beyond 64 bits: compared as they are.
        outside = [i for i, item in enumerate(array.flat) if not low <= item <= high]
    elif array.dtype.kind in _INTEGER_KINDS:
        flat = array.reshape(-1)
        outside = np.flatnonzero((flat < low) | (flat > high))
    else:
        raise TypeError(f"{name} must be {form}, got {shown(value)} (of {array.dtype})")
    if len(outside):
        place = np.unravel_index(int(outside[0]), array.shape)
        raise ValueError(f"{_place(name, place)} is {shown(int(array[place]))}; {name} must "
                         f"be {form}")
    return np.asarray(array.astype(np.int64), dtype=np.int32, order="C")
