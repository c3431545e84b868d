"""64 runs of the binding model at 2,000 steps: one after another on one thread, on an embedded
Dask LocalCluster of 8 single-thread workers, and through an external `dask scheduler` with
8 workers on loopback.

    build/python/bin/python bench/sweep_bench.py [--workers 8] [--repetitions 3]

Prints a Markdown table of medians; the cluster start is timed apart from the sweep.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import distributed

import morvel
from morvel._sweep import point_texts, run_point

MODEL = Path(__file__).resolve().parent.parent / "examples" / "binding_model.json"
GRID = {"kon": [0.5 * (i + 1) for i in range(8)], "koff": [0.05 * (i + 1) for i in range(8)],
        "steps": [2000]}


def one_after_another():
    _, texts = point_texts(MODEL, GRID)
    start = time.perf_counter()
    for text in texts:
        run_point(text, False)
    return time.perf_counter() - start


def sweep_seconds(client):
    start = time.perf_counter()
    result = morvel.sweep(MODEL, GRID, client=client, progress=False)
    assert not result.failed
    return time.perf_counter() - start


def median_of(repetitions, measure):
    return statistics.median(measure() for _ in range(repetitions))


def embedded(workers, repetitions):
    start = time.perf_counter()
    with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                  dashboard_address=":0") as cluster, \
            distributed.Client(cluster, set_as_default=False) as client:
        started = time.perf_counter() - start
        sweep_seconds(client)  # the workers import morvel on their first task
        return started, median_of(repetitions, lambda: sweep_seconds(client))


def external(workers, repetitions):
    with tempfile.TemporaryDirectory() as directory:
        scheduler_file = os.path.join(directory, "scheduler.json")
        dask = [sys.executable, "-m", "dask"]
        start = time.perf_counter()
        processes = [subprocess.Popen(
            [*dask, "scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
             "--scheduler-file", scheduler_file], stderr=subprocess.DEVNULL)]
        try:
            while not os.path.exists(scheduler_file):
                time.sleep(0.05)
            processes.append(subprocess.Popen(
                [*dask, "worker", "--scheduler-file", scheduler_file, "--nworkers",
                 str(workers), "--nthreads", "1", "--host", "127.0.0.1", "--no-dashboard"],
                stderr=subprocess.DEVNULL))
            with distributed.Client(scheduler_file=scheduler_file) as client:
                client.wait_for_workers(workers)
                started = time.perf_counter() - start
                address = client.scheduler.address
                sweep_seconds(address)
                return started, median_of(repetitions, lambda: sweep_seconds(address))
        finally:
            for process in reversed(processes):
                process.terminate()
                process.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--workers", type=int, default=8)
    parser.add_argument("--repetitions", type=int, default=3)
    options = parser.parse_args()
    alone = median_of(options.repetitions, one_after_another)
    print(f"load average before: {os.getloadavg()[0]:.1f}", file=sys.stderr)
    print("| 64 runs, binding model, 2,000 steps | cluster start | sweep | speed-up |")
    print("|---|---|---|---|")
    print(f"| one after another, one thread | | {alone:.2f} s | 1× |")
    started, seconds = embedded(options.workers, options.repetitions)
    print(f"| embedded LocalCluster, {options.workers} workers | {started:.1f} s | "
          f"{seconds:.2f} s | {alone / seconds:.1f}× |")
    started, seconds = external(options.workers, options.repetitions)
    print(f"| external `dask scheduler`, {options.workers} workers on loopback | {started:.1f} s | "
          f"{seconds:.2f} s | {alone / seconds:.1f}× |")
    print(f"load average after: {os.getloadavg()[0]:.1f}", file=sys.stderr)


if __name__ == "__main__":
    main()
