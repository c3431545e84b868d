"""A call from Python against the same run through the C++ interface, and runs from several
Python threads side by side.

    build/python/bin/python bench/python_call_bench.py build/bench/bench/api_call_bench \
        build/release/apps/morvel/morvel

The C++ figure comes from api_call_bench (Google Benchmark, the binding example through
RunMigrationCase); Python runs the same arguments, as `morvel compile` prints them, through
morvel.migrate. Each repetition alternates one C++ run and one Python run so that both see the
same load. Medians are printed.
"""

import argparse
import json
import os
import statistics
import subprocess
import threading
import time
import warnings
from pathlib import Path

import numpy as np

import morvel

BINDING_FILE = Path(__file__).resolve().parent.parent / "examples" / "binding.json"
BINDING = {}


def migrate_binding(steps, threads=None):
    c = BINDING
    return morvel.migrate(c["speeds"], c["initialProfiles"], c["inletSeries"],
                          first_terms=c["firstTerms"], first_coefficients=c["firstCoefficients"],
                          second_terms=c["secondTerms"],
                          second_coefficients=c["secondCoefficients"], run_time=c["runTime"],
                          track_length=c["trackLength"], steps=steps, threads=threads)


def cpp_seconds(binary, steps):
    done = subprocess.run([binary, f"--benchmark_filter=BindingCase/{steps}/",
                           "--benchmark_format=json"], capture_output=True, text=True, check=True)
    runs = [b for b in json.loads(done.stdout)["benchmarks"] if b["run_type"] == "iteration"]
    return runs[0]["real_time"] / 1000.0  # the benchmark reports milliseconds


def python_seconds(steps, calls):
    start = time.perf_counter()
    for _ in range(calls):
        migrate_binding(steps)
    return (time.perf_counter() - start) / calls


def overhead(binary, steps, repetitions):
    # About as many calls in one Python measurement as Google Benchmark makes in its 0.5 s.
    calls = max(1, int(0.5 / python_seconds(steps, 1)))
    cpp, python = [], []
    for _ in range(repetitions):
        cpp.append(cpp_seconds(binary, steps))
        python.append(python_seconds(steps, calls))
    c, p = statistics.median(cpp), statistics.median(python)
    print(f"| binding, N = {steps:,} | {c * 1e3:.3f} ms | {p * 1e3:.3f} ms | "
          f"{(p - c) * 1e6:+.0f} us ({(p - c) / c:+.2%}) |")


def side_by_side(runs, steps):
    """Wall time of `runs` one-thread runs started together from Python threads."""
    workers = [threading.Thread(target=migrate_binding, args=(steps, 1)) for _ in range(runs)]
    start = time.perf_counter()
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    return time.perf_counter() - start


def scaling(steps, repetitions):
    one = None
    for runs in (1, 2, 4, 8):
        wall = statistics.median(side_by_side(runs, steps) for _ in range(repetitions))
        one = one or wall
        print(f"| {runs} | {wall * 1e3:.1f} ms | {one * runs / wall:.2f} |")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("cpp_benchmark", help="the api_call_bench executable")
    parser.add_argument("command", help="the morvel command, to compile the binding model")
    parser.add_argument("--steps", type=int, nargs="*", default=[20, 200, 2000])
    parser.add_argument("--scaling-steps", type=int, default=600)
    parser.add_argument("--repetitions", type=int, default=3)
    args = parser.parse_args()
    # The runs are measured, not what they warn of.
    warnings.simplefilter("ignore")
    compiled = json.loads(subprocess.run([args.command, "compile", str(BINDING_FILE)],
                                         capture_output=True, text=True, check=True).stdout)
    # As numpy arrays, as the C++ side has its vectors ready: the call is measured, not the
    # conversion of long Python lists.
    BINDING.update({key: np.asarray(value) if isinstance(value, list) else value
                    for key, value in compiled.items() if key != "names"})
    print(f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} processors\n")
    print("| Case | C++ interface | Python | Python's overhead |\n|---|---|---|---|")
    for steps in args.steps:
        overhead(args.cpp_benchmark, steps, args.repetitions)
    print(f"\nbinding, N = {args.scaling_steps:,}, threads=1 per run\n")
    print("| Runs side by side | Wall time | Speed-up over one after another |\n|---|---|---|")
    scaling(args.scaling_steps, args.repetitions)


if __name__ == "__main__":
    main()
