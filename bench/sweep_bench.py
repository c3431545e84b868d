"""Sweeps of the binding model (examples/binding_model.json), measured side by side with what
they are held to:

1. 16 runs (a 4 x 4 grid of kon and koff) at 2,001 steps: `morvel.sweep` with no client (a pool
   of threads in this process) against hand-written thread pools of 2, 4, 8 and 16 threads
   running `Model.run(threads=1)`, the best of them taken; and `client="local"` (the embedded
   Dask cluster, its start and stop included) for comparison.
2. 10,000 runs (100 x 100) at 201 steps on an embedded cluster of W single-thread workers,
   against runs x one run's time / W; against a hand-written pool of W processes running the
   same batches (what W processes win of the machine, without Dask); and the growth of this
   process's peak memory during the sweep. One run's time is that of `Model.run()` of a point's
   model (`with_parameters`, `replace(steps=201)`), as a user calls it in a loop, warnings
   included: the mean over 200 points of the grid, measured in this process just before and
   just after the sweep. Beside it, the cost per run of the same 200 points in one batch of the
   sweep (one call of the library, on this thread). The first sweep on the fresh workers, which
   import numpy and morvel on their first task, is timed once and reported apart; it warms them
   for the timed repetitions, as a user's long-lived cluster is warm.

    build/python/bin/python bench/sweep_bench.py [--workers 8] [--repetitions 3] [--points 10000]

Prints Markdown tables of medians. Each repetition measures every variant once, in turn, so that
a change in the machine's load touches all of them alike.
"""

import argparse
import concurrent.futures
import logging
import math
import os
import resource
import statistics
import sys
import time
import warnings
from pathlib import Path

import distributed

import morvel
from morvel._sweep import batch_values, batches, checked_points, run_batch

MODEL = morvel.Model.from_file(Path(__file__).resolve().parent.parent / "examples" /
                               "binding_model.json")
SMALL_GRID = {"kon": [1.0, 2.0, 5.0, 10.0], "koff": [0.1, 0.2, 0.5, 1.0], "steps": [2001]}


def seconds(function):
    start = time.perf_counter()
    function()
    return time.perf_counter() - start


def hand_pool(threads):
    models = [MODEL.with_parameters(kon=kon, koff=koff).replace(steps=2001)
              for kon in SMALL_GRID["kon"] for koff in SMALL_GRID["koff"]]

    def run_all():
        with concurrent.futures.ThreadPoolExecutor(threads) as pool:
            list(pool.map(lambda m: m.run(threads=1), models))

    return run_all


def small_sweep(repetitions):
    variants = {f"hand-written pool, {t} threads": hand_pool(t) for t in (2, 4, 8, 16)}
    variants["morvel.sweep, no client (threads here)"] = \
        lambda: morvel.sweep(MODEL, SMALL_GRID, progress=False)
    variants['morvel.sweep, client="local" (start and stop included)'] = \
        lambda: morvel.sweep(MODEL, SMALL_GRID, client="local", progress=False)
    times = {name: [] for name in variants}
    for _ in range(repetitions):
        for name, run in variants.items():
            times[name].append(seconds(run))
    medians = {name: statistics.median(t) for name, t in times.items()}
    best = min((m, n) for n, m in medians.items() if n.startswith("hand"))
    print(f"| 16 runs, 2,001 steps (threads here: {morvel._cluster.pool_threads()}) | median "
          f"| against the best hand-written pool |")
    print("|---|---|---|")
    for name, median in medians.items():
        print(f"| {name} | {median:.3f} s | {median / best[0]:.2f}× |")


def one_run_seconds(models):
    """The mean wall and CPU time of `Model.run()` of the models, one after another."""
    wall, cpu = time.perf_counter(), time.process_time()
    for model in models:
        model.run()
    return ((time.perf_counter() - wall) / len(models),
            (time.process_time() - cpu) / len(models))


def cpu_seconds():
    """The CPU time of this process so far (all its threads), in seconds."""
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def batch_run_seconds(text, names, sample):
    """The time per run of the sample's points in one batch."""
    values = batch_values(sample)
    start = time.perf_counter()
    run_batch(text, names, values, False)
    return (time.perf_counter() - start) / len(sample)


def large_sweep(workers, points, repetitions):
    side = int(math.isqrt(points))
    grid = {"kon": [0.5 + 0.1 * i for i in range(side)],
            "koff": [0.05 + 0.01 * i for i in range(side)], "steps": [201]}
    text, checked = checked_points(MODEL, grid)
    names = list(checked[0])
    sample = checked[:: max(1, len(checked) // 200)]
    models = [MODEL.with_parameters(kon=p["kon"], koff=p["koff"]).replace(steps=201)
              for p in sample]
    parts = [batch_values(b) for b in batches(checked, workers)]
    rows = []
    processes = concurrent.futures.ProcessPoolExecutor(workers)
    list(processes.map(run_batch, [text] * workers, [names] * workers, [parts[0][:1]] * workers,
                       [False] * workers))
    with processes, distributed.LocalCluster(n_workers=workers, threads_per_worker=1,
                                             processes=True, dashboard_address=":0",
                                             silence_logs=logging.CRITICAL) as cluster, \
            distributed.Client(cluster, set_as_default=False) as client:
        # Fresh workers import numpy and morvel on their first task: a user's cluster is
        # long-lived and pays that once, so this first sweep is reported apart and warms them.
        cold = seconds(lambda: morvel.sweep(MODEL, grid, client=client, progress=False))
        for _ in range(repetitions):
            before, before_cpu = one_run_seconds(models)
            batched = batch_run_seconds(text, names, sample)
            memory = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
            cpu = cpu_seconds() + sum(client.run(cpu_seconds).values())
            swept = seconds(lambda: morvel.sweep(MODEL, grid, client=client, progress=False))
            cpu = cpu_seconds() + sum(client.run(cpu_seconds).values()) - cpu
            grown = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - memory
            after, after_cpu = one_run_seconds(models)
            pooled = seconds(lambda: list(processes.map(
                run_batch, [text] * len(parts), [names] * len(parts), parts,
                [False] * len(parts))))
            one = (before + after) / 2
            rows.append((swept, len(checked) * one / workers, grown / 1024, pooled, one, batched,
                         cpu / len(checked), (before_cpu + after_cpu) / 2))
    swept, ideal, grown, pooled, one, batched, cpu, one_cpu = (
        statistics.median(r[i] for r in rows) for i in range(8))
    print("| One run, 201 steps | time |")
    print("|---|---|")
    print(f"| `Model.run()` alone | {one * 1e3:.2f} ms (CPU {one_cpu * 1e3:.2f} ms) |")
    print(f"| in a batch of {len(sample)} (`run_batch`) | {batched * 1e3:.2f} ms "
          f"({batched / one:.2f}×) |")
    print(f"| in the sweep on the cluster: CPU of the workers and of this process (client and "
          f"scheduler) per run | {cpu * 1e3:.2f} ms ({cpu / one_cpu:.2f}× the CPU of one "
          f"`Model.run()`) |")
    print()
    print(f"| {len(checked):,} runs, 201 steps, {workers} workers | time | against runs × one "
          f"run / {workers} ({ideal:.2f} s) | against {workers} processes, same batches "
          f"({pooled:.2f} s) | client peak memory growth |")
    print("|---|---|---|---|---|")
    print(f"| morvel.sweep on an embedded cluster | {swept:.2f} s | {swept / ideal:.2f}× | "
          f"{swept / pooled:.2f}× | {grown:.0f} MB |")
    print(f"| the first sweep on fresh workers (once, before the others) | {cold:.2f} s | "
          f"{cold / ideal:.2f}× | {cold / pooled:.2f}× | |")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--workers", type=int, default=8)
    parser.add_argument("--repetitions", type=int, default=3)
    parser.add_argument("--points", type=int, default=10_000)
    parser.add_argument("--part", choices=["small", "large", "both"], default="both")
    options = parser.parse_args()
    warnings.simplefilter("ignore", morvel.DiagnosticWarning)
    print("load average before: %.1f %.1f %.1f" % os.getloadavg(), file=sys.stderr)
    if options.part in ("small", "both"):
        small_sweep(options.repetitions)
        print()
    if options.part in ("large", "both"):
        large_sweep(options.workers, options.points, options.repetitions)
    print("load average after: %.1f %.1f %.1f" % os.getloadavg(), file=sys.stderr)


if __name__ == "__main__":
    main()
