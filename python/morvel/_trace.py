"""The time axis and the peak of a trace, from the library, as the command reads them; and the
command's number format for the files the package writes."""

from __future__ import annotations

import math
from typing import Optional

import numpy as np
import numpy.typing as npt

from . import _morvel


def time_axis(run_time: float, steps: int) -> npt.NDArray[np.float64]:
    """The time of every value of a trace.

    Parameters
    ----------
    run_time : float
        The run time of the case (time units of the model).
    steps : int
        The number of values per trace, N.

    Returns
    -------
    numpy.ndarray of float64, shape (N,)
        Value k stands at k x run_time / (N - 1): the first at 0, the last at ``run_time``.
    """
    return _morvel.time_axis(float(run_time), int(steps))


def peak_index(values: npt.ArrayLike) -> Optional[int]:
    """The index of the largest finite value of a trace.

    Parameters
    ----------
    values : array_like of float, shape (N,)

    Returns
    -------
    int or None
        The first index where the largest finite value stands. A NaN or an infinity is never
        the peak (unlike ``numpy.argmax``, which takes a NaN for one); None when no value is
        finite.
    """
    return _morvel.peak_index(np.ascontiguousarray(values, dtype=np.float64))


def number_text(value: float) -> str:
    """The shortest text that reads back to the same double, written as the command writes it:
    fixed or scientific notation, whichever is shorter (fixed on a tie), a two-digit exponent
    at least, NaN and (-)Infinity."""
    if math.isnan(value):
        return "NaN"
    if math.isinf(value):
        return "Infinity" if value > 0 else "-Infinity"
    text = repr(float(value))
    sign = "-" if text.startswith("-") else ""
    text = text.lstrip("-")
    mantissa, _, exponent = text.partition("e")
    whole, _, fraction = mantissa.partition(".")
    digits = (whole + fraction).lstrip("0")
    # value = digits x 10**power
    power = (int(exponent) if exponent else 0) - len(fraction)
    if not digits:
        return sign + "0"
    stripped = digits.rstrip("0")
    power += len(digits) - len(stripped)
    digits = stripped
    if power > 0:
        # A whole number in fixed notation is written exactly, as printf's %f writes it.
        fixed = str(int(abs(value)))
    elif power == 0:
        fixed = digits
    elif -power < len(digits):
        fixed = digits[:power] + "." + digits[power:]
    else:
        fixed = "0." + "0" * (-power - len(digits)) + digits
    scientific_power = power + len(digits) - 1
    scientific = (digits[0] + ("." + digits[1:] if len(digits) > 1 else "") + "e"
                  + ("-" if scientific_power < 0 else "+") + f"{abs(scientific_power):02d}")
    return sign + (fixed if len(fixed) <= len(scientific) else scientific)
