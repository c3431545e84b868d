"""Drawing results with matplotlib."""

import numpy as np

from ._case import CaseResult

# The axis titles of the command's plots, and the unit that labels each.
_AXES = {
    "migration": (("time", "time"), ("value at the end of the track", "concentration")),
    "plugs": (("cell", None), ("mean value over the layers", None)),
}


def _with_unit(title, unit):
    return f"{title} ({unit})" if unit else title


def _as_case_result(result, names):
    if isinstance(result, CaseResult):
        return result if names is None else CaseResult(
            result.kind, result.values, tuple(names), result.units, result.run_time)
    values = np.asarray(result, dtype=np.float64)
    if values.ndim not in (1, 2):
        raise ValueError(f"plot takes traces (2 dimensions) or a profile (1), not shape "
                         f"{values.shape}")
    if values.ndim == 1:
        return CaseResult("plugs", values, tuple(names or ()))
    # Without a run time the steps are the time axis.
    return CaseResult("migration", values, tuple(names or ()),
                      run_time=max(values.shape[1] - 1, 1))


def plot(result, ax=None, *, names=None):
    """Draw traces against time, or a profile against the axial cell.

    Parameters
    ----------
    result : CaseResult or array_like
        A result of `run_case`; or traces from `migrate`, shape (C, N), drawn against the step
        number; or a profile from `plugs`, shape (cells,).
    ax : matplotlib.axes.Axes, optional
        Where to draw; by default the current axes of pyplot.
    names : sequence of str, optional
        Legend labels, one per component (or one for the profile); by default the case's
        names, else "component 0", ... and "mean".

    Returns
    -------
    matplotlib.axes.Axes
        The axes, with axis labels and a legend.
    """
    case = _as_case_result(result, names)
    if ax is None:
        import matplotlib.pyplot as plt

        ax = plt.gca()
    rows = case.values if case.kind == "migration" else case.values[np.newaxis, :]
    for row, label in zip(rows, case.labels):
        ax.plot(case.x, row, label=label)
    (x_title, x_unit), (y_title, y_unit) = _AXES[case.kind]
    if case.kind == "migration" and not isinstance(result, CaseResult):
        x_title = "time step"
    ax.set_xlabel(_with_unit(x_title, case.units.get(x_unit)))
    ax.set_ylabel(_with_unit(y_title, case.units.get(y_unit)))
    ax.legend()
    return ax
