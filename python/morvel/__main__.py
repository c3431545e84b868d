"""python -m morvel sweep SWEEP.json [--scheduler ADDRESS|local] [--output table.csv]
                                    [--traces traces.npz]

A sweep file is a JSON object: "model", a model-form case file (its path, from the sweep file's
directory) or the model itself, and either "grid" ({"kon": [...], "koff": [...]}: every
combination) or "points" ([{"kon": 1.0, "koff": 0.1}, ...]). The table goes to the output file,
or to stdout as CSV. The runs go on threads of this process, or to a Dask cluster: "local" (one
made on this machine for the sweep) or a scheduler's address. Output files are made under a
temporary name before the first run and take their names only when whole.
"""

from __future__ import annotations

import argparse
import contextlib
import os
import signal
import sys
from typing import Any, List, Optional, Tuple

from ._arguments import json_object_file
from ._cluster import DEFAULT_TIMEOUT
from ._files import ReplacedFile
from ._model import Model
from ._morvel import Error
from ._sweep import Parameters, sweep

_SWEEP_KEYS = {"model", "grid", "points"}


def read_sweep_file(path: str) -> Tuple[Model, Parameters]:
    """The model and the parameters of a sweep file."""
    form = json_object_file(path, "sweep file")
    unknown = sorted(set(form) - _SWEEP_KEYS)
    if unknown:
        raise Error(f"{path}: unknown key {unknown[0]!r} (a sweep file has \"model\" and "
                    "\"grid\" or \"points\")")
    if "model" not in form or ("grid" in form) == ("points" in form):
        raise Error(f"{path}: a sweep file needs \"model\" and one of \"grid\" or \"points\"")
    model: Any = form["model"]
    if isinstance(model, str):
        model = Model.from_file(os.path.join(os.path.dirname(path), model))
    elif isinstance(model, dict):
        model = Model._of_form(model, path)
    else:
        raise Error(f"{path}: \"model\" must be a file name or a model-form object")
    parameters: Parameters = form["grid"] if "grid" in form else form["points"]
    return model, parameters


def _terminated(number: int, frame: object) -> None:
    # As Ctrl-C: the output files' temporary names are removed on the way out.
    raise SystemExit(128 + number)


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(prog="python -m morvel",
                                     description="Sweeps of morvel models.")
    commands = parser.add_subparsers(dest="command", required=True)
    run = commands.add_parser("sweep", help="run a model for every point of a sweep file",
                              description=(__doc__ or "").split("\n", 3)[3],
                              formatter_class=argparse.RawDescriptionHelpFormatter)
    run.add_argument("sweep_file", metavar="SWEEP.json")
    run.add_argument("--scheduler", metavar="ADDRESS",
                     help="a Dask scheduler (tcp://host:8786), or 'local' for a cluster made on "
                          "this machine; by default the runs go on threads of this process")
    run.add_argument("--output", metavar="FILE", help="write the table here (CSV)")
    run.add_argument("--traces", metavar="FILE",
                     help="write the traces here (numpy .npz form, under this very name)")
    run.add_argument("--timeout", type=float, default=DEFAULT_TIMEOUT, metavar="SECONDS",
                     help=f"wait this long for the scheduler (default {DEFAULT_TIMEOUT:g})")
    arguments = parser.parse_args(argv)
    if threading_is_main():
        signal.signal(signal.SIGTERM, _terminated)
    try:
        with contextlib.ExitStack() as files:
            # Made before the first run, so that a name that cannot be written fails at once.
            table = files.enter_context(ReplacedFile(arguments.output)) \
                if arguments.output else None
            traces = files.enter_context(ReplacedFile(arguments.traces, binary=True)) \
                if arguments.traces else None
            model, parameters = read_sweep_file(arguments.sweep_file)
            result = sweep(model, parameters, client=arguments.scheduler,
                           timeout=arguments.timeout,
                           outputs="traces" if arguments.traces else "table")
            if table is not None:
                result.write_csv(table.file)  # type: ignore[arg-type]
            else:
                result.write_csv(sys.stdout)
            if traces is not None:
                result.save_traces(traces.file)  # type: ignore[arg-type]
            for replaced in (table, traces):
                if replaced is not None:
                    replaced.commit()
    except (Error, OSError) as error:
        print(f"morvel: {error}", file=sys.stderr)
        return 1
    if result.failed:
        print(f"morvel: {len(result.failed)} of {len(result.rows)} runs failed; the table's "
              "error column says why", file=sys.stderr)
    return 0


def threading_is_main() -> bool:
    import threading

    return threading.current_thread() is threading.main_thread()


if __name__ == "__main__":
    sys.exit(main())
