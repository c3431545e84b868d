"""The time axis and the peak of a trace, from the library, as the command reads them."""

import numpy as np

from . import _morvel


def time_axis(run_time, steps):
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


def peak_index(values):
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
