"""Sweeps: one model run for every point of a grid or a list of points, on Dask."""

import copy
import csv
import io
import itertools
import math
import numbers
import os
from dataclasses import dataclass
from typing import Dict, List, Optional, Tuple

import numpy as np

from . import _cluster
from . import _morvel
from ._model import Model
from ._morvel import Error
from ._trace import peak_index, time_axis

_OUTPUTS = ("table", "traces")
_DIAGNOSTIC_COLUMNS = ("time_step", "largest_first_order_step", "largest_second_order_step",
                       "largest_conservation_drift", "balance_closed", "warnings")


@dataclass(frozen=True)
class SweepResult:
    """The runs of a sweep, one row per point, in the order of the points.

    Attributes
    ----------
    columns : tuple of str
        The swept parameters, ``error`` (empty when the run went through, else the model's
        message), the diagnostics' key figures (``time_step``, ``largest_first_order_step``,
        ``largest_second_order_step``, ``largest_conservation_drift`` (the relative drift of
        largest size, signed; NaN unless the balance closed), ``balance_closed``,
        ``warnings``: the kinds met, each once, separated by ``;``), then
        ``peak_NAME`` and ``peak_time_NAME`` for every component: the highest finite value of
        its trace and the first time it is reached (time units of the model; `peak_index`),
        NaN when no value is finite.
    rows : list of dict
        One dict per run, keyed by the columns; NaN in the figures of a failed run.
    traces : list of numpy.ndarray or None
        With ``outputs="traces"``: the traces of every run, shape (C, steps), or None for a
        failed run; bit for bit those of ``Model.run``.
    """

    columns: Tuple[str, ...]
    rows: List[Dict[str, object]]
    traces: Optional[List[Optional[np.ndarray]]] = None

    def column(self, name):
        """One column as a numpy array (float64 for the figures)."""
        if name not in self.columns:
            raise Error(f"the sweep has no column {name!r}")
        values = [row[name] for row in self.rows]
        if name == "error" or name == "warnings":
            return np.array(values, dtype=object)
        return np.array(values, dtype=np.float64)

    @property
    def failed(self):
        """The rows whose run failed."""
        return [row for row in self.rows if row["error"]]

    def write_csv(self, file):
        """Write the table as CSV (a path or an open text file); numbers in their shortest form
        that reads back to the same double."""
        if isinstance(file, (str, bytes, os.PathLike)):
            with open(file, "w", encoding="utf-8", newline="") as opened:
                self.write_csv(opened)
            return
        writer = csv.writer(file, lineterminator="\n")
        writer.writerow(self.columns)
        for row in self.rows:
            writer.writerow([_csv_field(row[c]) for c in self.columns])

    def csv(self):
        """The table as CSV text."""
        text = io.StringIO()
        self.write_csv(text)
        return text.getvalue()

    def save_traces(self, path):
        """Write the traces to an ``.npz`` file: ``run_I`` for every run I that went through,
        ``parameters`` (runs x swept parameters) and ``parameter_names``."""
        if self.traces is None:
            raise Error('the sweep kept no traces: run it with outputs="traces"')
        names = [c for c in self.columns[:self.columns.index("error")]]
        arrays = {f"run_{i}": t for i, t in enumerate(self.traces) if t is not None}
        np.savez(path, parameters=np.array([[row[n] for n in names] for row in self.rows],
                                           dtype=np.float64).reshape(len(self.rows), len(names)),
                 parameter_names=np.array(names), **arrays)


def _csv_field(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, float):
        return repr(value)
    return value


def _number(value, where):
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise Error(f"{where} must be a real number, not {value!r}")
    if not math.isfinite(value):
        raise Error(f"{where} must be finite, not {value!r}")
    return value.item() if isinstance(value, np.generic) else value


def _steps(value, where):
    value = _number(value, where)
    if value != int(value):
        raise Error(f"{where} must be a whole number of steps, not {value!r}")
    return int(value)


def _points(parameters):
    """The points of a grid (``{name: values}``, the product, the last name varying fastest)
    or a list of points (``[{name: value}, ...]``, all naming the same parameters)."""
    if isinstance(parameters, dict):
        if not parameters:
            raise Error("the grid is empty: it names no parameter")
        axes = []
        for name, values in parameters.items():
            values = list(np.atleast_1d(values)) if isinstance(values, np.ndarray) else values
            if isinstance(values, (str, bytes)) or not hasattr(values, "__len__"):
                raise Error(f"the grid's {name!r} must be a list of values")
            if len(values) == 0:
                raise Error(f"the grid is empty: {name!r} has no values")
            axes.append(values)
        return [dict(zip(parameters, values)) for values in itertools.product(*axes)]
    points = list(parameters)
    if not points:
        raise Error("the sweep has no points")
    for i, point in enumerate(points):
        if not isinstance(point, dict):
            raise Error(f"point {i} must be a dict of parameter values, not {point!r}")
        if set(point) != set(points[0]):
            raise Error(f"point {i} names {sorted(point)}, point 0 names {sorted(points[0])}: "
                        "every point must name the same parameters")
    return [dict(p) for p in points]


def _model(model):
    if isinstance(model, Model):
        return model
    if isinstance(model, (str, bytes, os.PathLike)):
        return Model.from_file(model)
    raise Error(f"model must be a morvel.Model or the path of a model-form case file, not "
                f"{type(model).__name__}")


def point_texts(model, parameters):
    """The points, checked, and the model-form text of every one of them. Refuses a parameter
    the model does not use, a value that is not a finite number and an empty sweep."""
    model = _model(model)
    points = _points(parameters)
    try:
        used = set(_morvel.model_parameter_names(model._text()))
    except Error as error:
        raise model._error(str(error)) from None
    for name in points[0]:
        if name != "steps" and name not in used:
            raise Error(f"the model does not use a parameter {name!r} (it uses "
                        f"{', '.join(sorted(used)) or 'none'}; 'steps' can be swept too)")
    texts = []
    for i, point in enumerate(points):
        form = copy.deepcopy(model._form)
        for name, value in point.items():
            where = f"point {i}'s {name}"
            if name == "steps":
                point[name] = form["steps"] = _steps(value, where)
            else:
                point[name] = _number(value, where)
                form.setdefault("parameters", {})[name] = point[name]
        texts.append(model._text(form))
    return points, texts


def run_point(text, keep_traces):
    """One run of a sweep, on a worker: the figures of its row, or the model's message."""
    try:
        run = _morvel.run_model_diagnosed(text, 1)
    except Error as error:
        return {"error": str(error)}
    return {"error": "", **_figures(run), "traces": run["values"] if keep_traces else None}


def _figures(run):
    d = run["diagnostics"]
    drifts = [c["relative_drift"] for c in d["conserved"]]
    figures = {
        "time_step": d["time_step"],
        "largest_first_order_step": d["largest_first_order_step"],
        "largest_second_order_step": d["largest_second_order_step"],
        "largest_conservation_drift": (max(drifts, key=abs) if drifts and d["balance_closed"]
                                       else math.nan),
        "balance_closed": d["balance_closed"],
        "warnings": ";".join(dict.fromkeys(w["kind"] for w in d["warnings"])),
        "names": run["names"],
    }
    values = run["values"]
    times = time_axis(run["run_time"], values.shape[1])
    for name, trace in zip(run["names"], values):
        at = peak_index(trace)
        figures[f"peak_{name}"] = math.nan if at is None else float(trace[at])
        figures[f"peak_time_{name}"] = math.nan if at is None else float(times[at])
    return figures


def sweep(model, parameters, *, client=None, outputs="table", timeout=_cluster.DEFAULT_TIMEOUT,
          progress=None):
    """Run a model for every point of a grid or a list of points, on Dask.

    Parameters
    ----------
    model : morvel.Model or path
        A migration model (a model-form case file) whose parameters are swept.
    parameters : dict or sequence of dict
        A grid, ``{"kon": [1, 2, 5], "koff": [0.1, 0.5]}``: every combination, the last name
        varying fastest; or the points themselves, ``[{"kon": 1, "koff": 0.1}, ...]``. Names
        are parameters the model uses, or ``steps``.
    client : distributed.Client or str, optional
        Where to run: a client of the user's cluster, or a scheduler address
        (``"tcp://host:8786"``). By default a ``distributed.LocalCluster`` on this machine,
        one worker process of one thread per core, made for the sweep and closed after it.
    outputs : {"table", "traces"}
        ``"traces"`` keeps the traces of every run beside the table.
    timeout : float
        Seconds to wait for a scheduler address to answer.
    progress : bool, optional
        Show ``sweep: done/total`` on stderr (by default when stderr is a terminal).

    Returns
    -------
    SweepResult
        One row per point, in the order of the points, whatever the order the runs finish in;
        every run is bit for bit the same as ``Model.run`` of that point.

    Raises
    ------
    morvel.Error
        Before anything runs: an empty sweep, a parameter the model does not use, a value that
        is not a finite number, a model the library cannot read, a scheduler that does not
        answer. A point the model refuses is not an error: its row carries the message.
    """
    if outputs not in _OUTPUTS:
        raise Error(f"outputs must be one of {', '.join(map(repr, _OUTPUTS))}, not {outputs!r}")
    timeout = _cluster.check_timeout(timeout)
    points, texts = point_texts(model, parameters)
    keep_traces = outputs == "traces"
    with _cluster.dask_client(client, timeout) as dask:
        futures = dask.map(run_point, texts, [keep_traces] * len(texts), pure=False)
        runs = _cluster.gather_in_order(dask, futures, "sweep", progress)
    return _table(points, runs, keep_traces)


def _table(points, runs, keep_traces):
    runs = [r if isinstance(r, dict) else {"error": f"{type(r).__name__}: {r}"} for r in runs]
    names = next((r["names"] for r in runs if not r["error"]), ())
    columns = (*points[0], "error", *_DIAGNOSTIC_COLUMNS,
               *(f"{kind}_{n}" for n in names for kind in ("peak", "peak_time")))
    empty = {c: math.nan for c in columns}
    empty["warnings"] = ""
    rows = []
    for point, run in zip(points, runs):
        row = {**empty, **point}
        row.update((c, run[c]) for c in columns if c in run)
        rows.append(row)
    traces = [r.get("traces") for r in runs] if keep_traces else None
    return SweepResult(columns=columns, rows=rows, traces=traces)
