"""Drawing results with matplotlib, in one style with the command's plots: the same line colours,
units on every axis, layouts that do not clip, and SVG whose text stays text."""

from __future__ import annotations

from typing import TYPE_CHECKING, Any, Dict, Optional, Sequence, Union

import numpy as np
import numpy.typing as npt

from . import _files
from ._case import CaseResult

if TYPE_CHECKING:
    from matplotlib.axes import Axes
    from matplotlib.figure import Figure

# The axis titles of the command's plots, and the unit that labels each.
_AXES = {
    "migration": (("time", "time"), ("value at the end of the track", "concentration")),
    "plugs": (("cell", None), ("mean value over the layers", None)),
}

# The style of every figure the package makes, as matplotlib rc parameters, with the line
# colours of the command's plots (see `style`); "svg.fonttype": "none" keeps text as text in
# SVG files.
STYLE: Dict[str, Any] = {
    "figure.constrained_layout.use": True,
    "svg.fonttype": "none",
    "axes.grid": False,
    "legend.frameon": True,
    "lines.linewidth": 1.5,
}
_COLOURS = ["#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b", "#e377c2",
            "#7f7f7f", "#bcbd22", "#17becf"]


def style() -> Dict[str, Any]:
    """The rc parameters of the package's figures: ``matplotlib.rc_context(morvel.style())``
    or ``matplotlib.pyplot.style.use(morvel.style())`` to draw your own figures alike."""
    from cycler import cycler

    return {**STYLE, "axes.prop_cycle": cycler(color=_COLOURS)}


def with_unit(title: str, unit: Optional[str]) -> str:
    return f"{title} ({unit})" if unit else title


def new_axes(rows: int = 1, **options: Any) -> Any:
    """A new figure of `rows` axes (an array of them) in the package's style."""
    import matplotlib
    import matplotlib.pyplot as plt

    with matplotlib.rc_context(style()):
        _, axes = plt.subplots(rows, 1, squeeze=False, **options)
    return axes[:, 0]


def savefig(figure: Figure, path: _files.PathLike, **options: Any) -> None:
    """Save `figure` as ``figure.savefig`` does, in the package's style (SVG text as text),
    under a temporary name that takes `path` when the file is whole.

    Raises
    ------
    morvel.Error
        When the file cannot be written; the message names it.
    """
    import matplotlib

    name = str(path)
    kind = options.pop("format", None) or (name.rsplit(".", 1)[-1] if "." in name else None)
    with matplotlib.rc_context({"svg.fonttype": "none"}), \
            _files.ReplacedFile(path, binary=True) as replaced:
        figure.savefig(replaced.file, format=kind, **options)
        replaced.commit()


def _as_case_result(result: Union[CaseResult, npt.ArrayLike],
                    names: Optional[Sequence[str]]) -> CaseResult:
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


def plot(result: Union[CaseResult, npt.ArrayLike], ax: Optional[Axes] = None, *,
         names: Optional[Sequence[str]] = None, title: Optional[str] = None) -> Axes:
    """Draw traces against time, or a profile against the axial cell.

    Parameters
    ----------
    result : Result, CaseResult or array_like
        A result of `Model.run` or `run_case`; or traces from `migrate`, shape (C, N), drawn
        against the step number; or a profile from `plugs`, shape (cells,).
    ax : matplotlib.axes.Axes, optional
        Where to draw; by default a new figure in the package's style (`style`), whose layout
        leaves room for every label.
    names : sequence of str, optional
        Legend labels, one per component (or one for the profile); by default the case's
        names, else "component 0", ... and "mean".
    title : str, optional
        The axes' title.

    Returns
    -------
    matplotlib.axes.Axes
        The axes, with axis labels (with the model's units) and a legend.
    """
    case = _as_case_result(result, names)
    if ax is None:
        ax = new_axes()[0]
    import matplotlib

    rows = case.values if case.kind == "migration" else case.values[np.newaxis, :]
    with matplotlib.rc_context(style()):
        for i, (row, label) in enumerate(zip(rows, case.labels)):
            ax.plot(case.x, row, label=label, color=_COLOURS[i % len(_COLOURS)])
    (x_title, x_unit), (y_title, y_unit) = _AXES[case.kind]
    if case.kind == "migration" and not isinstance(result, CaseResult):
        x_title = "time step"
    ax.set_xlabel(with_unit(x_title, case.units.get(x_unit) if x_unit else None))
    ax.set_ylabel(with_unit(y_title, case.units.get(y_unit) if y_unit else None))
    if title is not None:
        ax.set_title(title)
    ax.legend()
    return ax


def colour(index: int) -> str:
    """The colour of the index-th series, as in the command's plots."""
    return _COLOURS[index % len(_COLOURS)]
