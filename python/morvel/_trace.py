"""The time axis and the peak of a trace, and the number format of the files the command
writes: one definition for every part of the package."""

from __future__ import annotations

import math

import numpy as np
import numpy.typing as npt


def time_axis(run_time: float, steps: int) -> npt.NDArray[np.float64]:
    """The time of every value of a trace: t x run_time / (N - 1), as the command computes it."""
    t = np.arange(steps, dtype=np.float64)
    return np.ascontiguousarray(t * run_time / float(max(steps - 1, 1)))


def peak_index(trace: npt.NDArray[np.float64]) -> int:
    """The first index of the highest value of `trace`. A NaN is never the peak: only when every
    value is NaN is the peak the first one. -1 for an empty trace."""
    if trace.size == 0:
        return -1
    numbers = ~np.isnan(trace)
    if not numbers.any():
        return 0
    return int(np.argmax(np.where(numbers, trace, -np.inf)))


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
