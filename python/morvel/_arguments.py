"""Checks and converts the arguments of the simulations before any run starts.

Every refusal is a morvel.Error that names the argument. Only the form of the arguments is
judged here; their values (a speed of zero, a term naming a missing component, ...) are judged
by the library, with the same messages as the command and the exports.
"""

import json
import math
import numbers
import os

import numpy as np

from . import _morvel
from ._morvel import Error

INT32_MIN = -(2**31)
INT32_MAX = 2**31 - 1


def _numeric_array(value, name, ndim):
    try:
        array = np.asarray(value)
    except (ValueError, TypeError) as error:
        raise Error(f"{name} must be a {ndim}-dimensional array of numbers with rows of one "
                    f"length ({error})") from None
    if array.dtype.kind not in "iuf":
        raise Error(f"{name} must hold real numbers, not {array.dtype} values")
    if array.size == 0 and array.ndim < ndim:
        # An empty list stands for an empty array of any shape.
        array = array.reshape((0,) * ndim)
    if array.ndim != ndim:
        raise Error(f"{name} must be a {ndim}-dimensional array, not one of shape {array.shape}")
    return array


def real_array(value, name, ndim):
    """`value` as a C-contiguous float64 array of `ndim` dimensions."""
    return np.ascontiguousarray(_numeric_array(value, name, ndim), dtype=np.float64)


def term_table(value, name, width):
    """A term table: an int32 array of shape (n, width) of whole numbers."""
    array = _numeric_array(value, name, 2)
    if array.size == 0:
        array = array.reshape(0, width)
    if array.shape[1] != width:
        raise Error(f"{name} must have shape (n, {width}), not {array.shape}")
    if array.dtype.kind == "f":
        whole = np.isfinite(array) & (array == np.trunc(array))
        if not whole.all():
            row, column = np.argwhere(~whole)[0]
            raise Error(f"{name}[{row}, {column}] = {array[row, column]} is not a whole number")
    outside = (array < INT32_MIN) | (array > INT32_MAX)
    if outside.any():
        row, column = np.argwhere(outside)[0]
        raise Error(f"{name}[{row}, {column}] = {array[row, column]} does not fit 32 bits")
    return np.ascontiguousarray(array, dtype=np.int32)


def rows_match(array, name, rows, rows_name):
    """Refuses an array whose first dimension is not `rows` long."""
    if array.shape[0] != rows:
        raise Error(f"{name} has {array.shape[0]} rows; {rows_name} asks for {rows}")


def real_number(value, name):
    """A real number as a float (booleans and strings are refused)."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise Error(f"{name} must be a real number, not {type(value).__name__}")
    return float(value)


def count(value, name, minimum=INT32_MIN):
    """A whole number from `minimum` to 2**31 - 1, as an int."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise Error(f"{name} must be a whole number, not {type(value).__name__}")
    if not isinstance(value, numbers.Integral):
        if not math.isfinite(value) or value != math.trunc(value):
            raise Error(f"{name} must be a whole number, not {value!r}")
    whole = int(value)
    if not minimum <= whole <= INT32_MAX:
        raise Error(f"{name} = {whole} is outside {minimum} ... {INT32_MAX}")
    return whole


def threads(value):
    """The thread count of one run: None for the default (0 to the library)."""
    return 0 if value is None else count(value, "threads", minimum=1)


def progress(value):
    """A callable progress(done, total), or None."""
    if value is not None and not callable(value):
        raise Error(f"progress must be callable, not {type(value).__name__}")
    return value


def path(value, name):
    """A file system path as bytes, as the operating system takes it."""
    try:
        return os.fsencode(value)
    except TypeError:
        raise Error(f"{name} must be a path, not {type(value).__name__}") from None


def refine(value):
    """The refinement tolerance: None (no refinement) for None or False, the library's default
    for True, else the number (the library refuses one that is not positive and finite)."""
    if value is None or value is False:
        return None
    if value is True:
        return _morvel.default_tolerance
    return real_number(value, "refine")


def allow_nonfinite(value):
    """Whether a run may return Infinity or NaN instead of failing: True or False only."""
    if not isinstance(value, (bool, np.bool_)):
        raise Error(f"allow_nonfinite must be True or False, not {value!r}")
    return bool(value)


def max_steps(value):
    """The largest step count a refinement tries: None for the library's default (0)."""
    return 0 if value is None else count(value, "max_steps", minimum=2)


def json_object_file(path, what):
    """The JSON object in the file at `path`; messages start with the path and name `what`."""
    source = os.fsdecode(path)
    try:
        with open(path, encoding="utf-8") as file:
            form = json.load(file)
    except OSError as error:
        raise Error(f"{source}: cannot read the {what}: {error.strerror}") from None
    except ValueError as error:
        raise Error(f"{source}: invalid JSON: {error}") from None
    if not isinstance(form, dict):
        raise Error(f"{source}: the {what} must be a JSON object")
    return form
