"""Sweeps: one model run for every point of a grid or a list of points, in this process on a
pool of threads, or on a Dask cluster in batches of runs."""

from __future__ import annotations

import csv
import io
import itertools
import math
import numbers
import os
from dataclasses import dataclass
from typing import IO, Any, Callable, Dict, List, Mapping, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

from . import _cluster
from . import _files
from . import _morvel
from . import _trace
from ._arguments import INT32_MAX, INT32_MIN
from ._model import Model
from ._morvel import Error

_OUTPUTS = ("table", "traces")
# The diagnostics' key figures in a row, for each engine.
_DIAGNOSTIC_COLUMNS = {
    "fixed": ("time_step", "largest_first_order_step", "largest_second_order_step",
              "largest_conservation_drift", "balance_closed", "warnings"),
    "adaptive": ("cells", "time_tolerance", "time_steps", "newton_iterations", "estimated_error", "error_measure",
                 "converged", "largest_conservation_drift", "warnings"),
}
_TEXT_COLUMNS = ("error", "error_measure", "warnings")
# A batch (a Dask task, or an item of the pool here) holds at most a 1 / (runners x 4) share of
# the points left, and no fewer than 1 / (runners x 100) of all points: see `batches`.
_MOST_RUNS_PER_BATCH = 256
_BATCHES_PER_RUNNER = 4
_SMALLEST_BATCH_SHARE = 100
# Tasks a cluster holds per worker thread: beyond the two a worker takes at a time, the
# scheduler keeps some to hand out as tasks finish, without waiting on this process.
_TASKS_PER_CLUSTER_THREAD = 4

Point = Dict[str, Union[float, int]]
Parameters = Union[Mapping[str, Any], Sequence[Mapping[str, Any]]]
# A batch's rows, and its traces (with outputs="traces").
BatchRows = Tuple[List[Dict[str, Any]], List[Optional[npt.NDArray[np.float64]]]]


@dataclass(frozen=True)
class SweepResult:
    """The runs of a sweep, one row per point, in the order of the points.

    Attributes
    ----------
    columns : tuple of str
        The swept parameters, ``error`` (empty when the run went through, else the model's
        message), the diagnostics' key figures, then ``peak_NAME`` and ``peak_time_NAME``.
        The fixed engine's figures: ``time_step``, ``largest_first_order_step``,
        ``largest_second_order_step``, ``largest_conservation_drift`` (the relative drift of
        largest size, signed; NaN unless the balance closed), ``balance_closed``, ``warnings``
        (the kinds met, each once, separated by ``;``). The adaptive engine's (a model whose
        solver is adaptive): ``cells``, ``time_tolerance`` (the time integration's tolerance
        the run used), ``time_steps``, ``newton_iterations``,
        ``estimated_error`` (NaN when the model fixes its cells), ``error_measure``,
        ``converged``, ``largest_conservation_drift`` (of size only: what is left on the track
        counts, so the balance always closes), ``warnings``. Then
        ``peak_NAME`` and ``peak_time_NAME`` for every component: the highest finite value of
        its trace and the first time it is reached (time units of the model; `peak_index`: a
        NaN or an infinity is never the peak), NaN when no value is finite.
    rows : list of dict
        One dict per run, keyed by the columns; NaN in the figures of a failed run.
    traces : list of numpy.ndarray or None
        With ``outputs="traces"``: the traces of every run, shape (C, steps), or None for a
        failed run; bit for bit those of ``Model.run``.
    """

    columns: Tuple[str, ...]
    rows: List[Dict[str, Any]]
    traces: Optional[List[Optional[npt.NDArray[np.float64]]]] = None

    def column(self, name: str) -> npt.NDArray[Any]:
        """One column as a numpy array (float64 for the figures)."""
        if name not in self.columns:
            raise Error(f"the sweep has no column {name!r}")
        values = [row[name] for row in self.rows]
        if name in _TEXT_COLUMNS:
            return np.array(values, dtype=object)
        return np.array(values, dtype=np.float64)

    @property
    def failed(self) -> List[Dict[str, Any]]:
        """The rows whose run failed."""
        return [row for row in self.rows if row["error"]]

    def to_dataframe(self) -> Any:
        """The table as a pandas DataFrame, one row per run, with the columns of ``columns``."""
        import pandas

        return pandas.DataFrame(self.rows, columns=list(self.columns))

    def write_csv(self, file: Union[_files.PathLike, IO[str]]) -> None:
        """Write the table as CSV (a path or an open text file); numbers in their shortest form
        that reads back to the same double, as the command writes them. A path is written
        under a temporary name and renamed when whole."""
        if isinstance(file, (str, bytes, os.PathLike)):
            with _files.ReplacedFile(file) as replaced:
                self.write_csv(replaced.file)  # type: ignore[arg-type]
                replaced.commit()
            return
        writer = csv.writer(file, lineterminator="\n")
        writer.writerow(self.columns)
        for row in self.rows:
            writer.writerow([_csv_field(row[c]) for c in self.columns])

    def csv(self) -> str:
        """The table as CSV text."""
        text = io.StringIO()
        self.write_csv(text)
        return text.getvalue()

    def save_traces(self, file: Union[_files.PathLike, IO[bytes]]) -> None:
        """Write the traces in numpy's ``.npz`` form to `file` (a path, written under a
        temporary name and renamed when whole, taken as it is: no ``.npz`` is added; or an open
        binary file): ``run_I`` for every run I that went through, ``parameters`` (runs x swept
        parameters) and ``parameter_names``."""
        if self.traces is None:
            raise Error('the sweep kept no traces: run it with outputs="traces"')
        if isinstance(file, (str, bytes, os.PathLike)):
            with _files.ReplacedFile(file, binary=True) as replaced:
                self.save_traces(replaced.file)  # type: ignore[arg-type]
                replaced.commit()
            return
        names = list(self.columns[:self.columns.index("error")])
        arrays = {f"run_{i}": t for i, t in enumerate(self.traces) if t is not None}
        np.savez(file, parameters=np.array([[row[n] for n in names] for row in self.rows],
                                           dtype=np.float64).reshape(len(self.rows), len(names)),
                 parameter_names=np.array(names), **arrays)


def _csv_field(value: object) -> object:
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, float):
        return _trace.number_text(value)
    return value


def _number(value: object, where: str) -> float:
    # float and int first: they need no look through the abstract classes (a grid has many).
    if isinstance(value, bool) or not isinstance(value, (float, int, numbers.Real)):
        raise Error(f"{where} must be a real number, not {value!r}")
    if not math.isfinite(value):
        raise Error(f"{where} must be finite, not {value!r}")
    return float(value)


def _steps(value: object, where: str) -> int:
    number = _number(value, where)
    if number != int(number):
        raise Error(f"{where} must be a whole number of steps, not {value!r}")
    if not INT32_MIN <= number <= INT32_MAX:
        raise Error(f"{where} = {int(number)} is outside {INT32_MIN} ... {INT32_MAX}")
    return int(number)


def _points(parameters: Parameters) -> List[Dict[str, Any]]:
    """The points of a grid (``{name: values}``, the product, the last name varying fastest)
    or a list of points (``[{name: value}, ...]``, all naming the same parameters)."""
    if isinstance(parameters, Mapping):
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
        if not isinstance(point, Mapping):
            raise Error(f"point {i} must be a dict of parameter values, not {point!r}")
        if set(point) != set(points[0]):
            raise Error(f"point {i} names {sorted(point)}, point 0 names {sorted(points[0])}: "
                        "every point must name the same parameters")
    return [dict(p) for p in points]


def _model(model: Union[Model, _files.PathLike]) -> Model:
    if isinstance(model, Model):
        return model
    if isinstance(model, (str, bytes, os.PathLike)):
        return Model.from_file(model)
    raise Error(f"model must be a morvel.Model or the path of a model-form case file, not "
                f"{type(model).__name__}")


def checked_points(model: Union[Model, _files.PathLike],
                   parameters: Parameters) -> Tuple[str, List[Point]]:
    """The model's form (JSON text) and the points, checked. Refuses a parameter the model does
    not use, a value that is not a finite number and an empty sweep."""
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
    checked: List[Point] = []
    for i, point in enumerate(points):
        checked.append({name: _steps(value, f"point {i}'s {name}") if name == "steps"
                        else _number(value, f"point {i}'s {name}")
                        for name, value in point.items()})
    return model._text(), checked


def run_batch(text: str, names: Sequence[str], values: npt.NDArray[np.float64], keep_traces: bool,
              progress: Optional[Callable[[int, int], None]] = None) -> Dict[str, Any]:
    """The runs of the model `text` at a batch of points (`values`: runs x `names`), one after
    another on this thread, in one call of the library: a task of a sweep, here or on a Dask
    worker; its table is that of the extension's `run_model_points`."""
    return _morvel.run_model_points(text, list(names), values, keep_traces, progress)


def batches(points: Sequence[Point], runners: int) -> List[Sequence[Point]]:
    """The points in batches, in their order, for `runners` workers or threads. A batch holds a
    share of the points left (at most 256), so that its cost beside its runs is small while
    many are left, and the batches shrink towards the end, so that the runners finish together
    even when some are slower than others; but never below a hundredth of a runner's share of
    all the points (one run in small sweeps): smaller batches would balance the runners no
    better than that, and on a cluster each task costs a round trip through the scheduler."""
    smallest = max(1, len(points) // (runners * _SMALLEST_BATCH_SHARE))
    parts: List[Sequence[Point]] = []
    start = 0
    while start < len(points):
        size = max(smallest, min(_MOST_RUNS_PER_BATCH,
                                 (len(points) - start) // (runners * _BATCHES_PER_RUNNER)))
        parts.append(points[start:start + size])
        start += size
    return parts


def batch_values(batch: Sequence[Point]) -> npt.NDArray[np.float64]:
    """A batch's values, runs x parameters (the order of the first point's names)."""
    names = list(batch[0])
    return np.array([[point[n] for n in names] for point in batch],
                    dtype=np.float64).reshape(len(batch), len(names))


def sweep(model: Union[Model, _files.PathLike], parameters: Parameters, *,
          client: _cluster.Where = None, outputs: str = "table",
          timeout: float = _cluster.DEFAULT_TIMEOUT,
          progress: Optional[bool] = None) -> SweepResult:
    """Run a model for every point of a grid or a list of points.

    Parameters
    ----------
    model : morvel.Model or path
        A migration model (a model-form case file) whose parameters are swept.
    parameters : dict or sequence of dict
        A grid, ``{"kon": [1, 2, 5], "koff": [0.1, 0.5]}``: every combination, the last name
        varying fastest; or the points themselves, ``[{"kon": 1, "koff": 0.1}, ...]``. Names
        are parameters the model uses, or ``steps``.
    client : None, "local", distributed.Client or str, optional
        Where to run. By default here, in this process: one run per thread on a pool of as
        many threads as the library's runs take (``MORVEL_THREADS``, else the processors this
        process may use), each thread taking a batch of runs at a time; nothing to start, and
        Ctrl-C stops every run within a step.
        ``"local"``: an embedded ``distributed.LocalCluster`` of as many single-thread worker
        processes (the same count), started for the sweep and closed after it, quietly. A client of the
        user's cluster, or a scheduler address (``"tcp://host:8786"``): that cluster, the runs
        sent in batches, a few per worker at a time.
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
    KeyboardInterrupt
        On Ctrl-C.
    """
    if outputs not in _OUTPUTS:
        raise Error(f"outputs must be one of {', '.join(map(repr, _OUTPUTS))}, not {outputs!r}")
    timeout = _cluster.check_timeout(timeout)
    _cluster.check_where(client)
    model = _model(model)
    text, points = checked_points(model, parameters)
    engine = "adaptive" if model.uses_adaptive_engine() else "fixed"
    keep_traces = outputs == "traces"
    names = list(points[0])
    columns, empty = _columns(points, model.names, engine)
    # Each batch's rows are made as it comes back, while the others run, not all at the end.
    if client is None:
        parts = batches(points, _cluster.pool_threads())
        done: List[BatchRows] = _cluster.run_here(
            lambda batch, check: _batch_rows(
                batch, run_batch(text, names, batch_values(batch), keep_traces, check), empty,
                keep_traces),
            parts, "sweep", progress, size=len)
    else:
        with _cluster.dask_client(client, timeout) as dask:
            threads = _cluster.cluster_threads(dask)
            parts = batches(points, threads)
            done = _cluster.gather_in_order(
                dask, lambda i: dask.submit(run_batch, text, names, batch_values(parts[i]),
                                            keep_traces, pure=False),
                len(parts), "sweep", progress, lambda i: len(parts[i]),
                in_flight=_TASKS_PER_CLUSTER_THREAD * threads,
                keep=lambda i, table: _batch_rows(parts[i], table, empty, keep_traces))
    return SweepResult(columns=columns, rows=[row for rows, _ in done for row in rows],
                       traces=[t for _, traces in done for t in traces] if keep_traces else None)


def _columns(points: List[Point], components: Sequence[str],
             engine: str) -> Tuple[Tuple[str, ...], Dict[str, Any]]:
    """The table's columns, and the row of a failed run (NaN figures, empty text)."""
    columns = (*points[0], "error", *_DIAGNOSTIC_COLUMNS[engine],
               *(f"{kind}_{n}" for n in components for kind in ("peak", "peak_time")))
    empty: Dict[str, Any] = {c: math.nan for c in columns}
    empty.update((c, "") for c in _TEXT_COLUMNS if c in empty)
    return columns, empty


def _batch_rows(batch: Sequence[Point], table: Any, empty: Dict[str, Any],
                keep_traces: bool) -> BatchRows:
    """The rows of a batch's points from its table; a batch that failed as a whole (its worker
    died too often, say) gives its exception as the message of each of its rows."""
    if not isinstance(table, dict):
        return ([{**empty, **point, "error": f"{type(table).__name__}: {table}"}
                 for point in batch], [None] * len(batch))
    names = table["names"]
    figures = {name: list(column) if isinstance(column, list) else column.tolist()
               for name, column in table["figures"].items()}
    figures["warnings"] = table["warnings"]
    peaks, peak_times = table["peak"].tolist(), table["peak_time"].tolist()
    rows: List[Dict[str, Any]] = []
    for i, point in enumerate(batch):
        row = {**empty, **point}
        if table["error"][i]:
            row["error"] = table["error"][i]
        else:
            row.update((name, column[i]) for name, column in figures.items())
            for j, name in enumerate(names):
                row[f"peak_{name}"], row[f"peak_time_{name}"] = peaks[i][j], peak_times[i][j]
        rows.append(row)
    return rows, table["traces"] if keep_traces else []
