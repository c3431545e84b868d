"""python -m morvel sweep SWEEP.json [--scheduler ADDRESS] [--output table.csv]

A sweep file is a JSON object: "model", a model-form case file (its path, from the sweep file's
directory) or the model itself, and either "grid" ({"kon": [...], "koff": [...]}: every
combination) or "points" ([{"kon": 1.0, "koff": 0.1}, ...]). The table goes to the output file,
or to stdout as CSV.
"""

import argparse
import os
import sys

from ._cluster import DEFAULT_TIMEOUT
from ._arguments import json_object_file
from ._model import Model
from ._morvel import Error
from ._sweep import sweep

_SWEEP_KEYS = {"model", "grid", "points"}


def read_sweep_file(path):
    """The model and the parameters of a sweep file."""
    form = json_object_file(path, "sweep file")
    unknown = sorted(set(form) - _SWEEP_KEYS)
    if unknown:
        raise Error(f"{path}: unknown key {unknown[0]!r} (a sweep file has \"model\" and "
                    "\"grid\" or \"points\")")
    if "model" not in form or ("grid" in form) == ("points" in form):
        raise Error(f"{path}: a sweep file needs \"model\" and one of \"grid\" or \"points\"")
    model = form["model"]
    if isinstance(model, str):
        model = Model.from_file(os.path.join(os.path.dirname(path), model))
    elif isinstance(model, dict):
        model = Model._of_form(model, path)
    else:
        raise Error(f"{path}: \"model\" must be a file name or a model-form object")
    return model, form["grid"] if "grid" in form else form["points"]


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python -m morvel",
                                     description="Sweeps of morvel models on Dask.")
    commands = parser.add_subparsers(dest="command", required=True)
    run = commands.add_parser("sweep", help="run a model for every point of a sweep file",
                              description=__doc__.split("\n", 2)[2],
                              formatter_class=argparse.RawDescriptionHelpFormatter)
    run.add_argument("sweep_file", metavar="SWEEP.json")
    run.add_argument("--scheduler", metavar="ADDRESS",
                     help="a Dask scheduler (tcp://host:8786); by default a cluster on this "
                          "machine, one worker per core")
    run.add_argument("--output", metavar="FILE", help="write the table here (CSV)")
    run.add_argument("--traces", metavar="FILE", help="write the traces here (.npz)")
    run.add_argument("--timeout", type=float, default=DEFAULT_TIMEOUT, metavar="SECONDS",
                     help=f"wait this long for the scheduler (default {DEFAULT_TIMEOUT:g})")
    arguments = parser.parse_args(argv)
    try:
        model, parameters = read_sweep_file(arguments.sweep_file)
        result = sweep(model, parameters, client=arguments.scheduler, timeout=arguments.timeout,
                       outputs="traces" if arguments.traces else "table")
        if arguments.output:
            result.write_csv(arguments.output)
        else:
            result.write_csv(sys.stdout)
        if arguments.traces:
            result.save_traces(arguments.traces)
    except (Error, OSError) as error:
        print(f"morvel: {error}", file=sys.stderr)
        return 1
    if result.failed:
        print(f"morvel: {len(result.failed)} of {len(result.rows)} runs failed; the table's "
              "error column says why", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
