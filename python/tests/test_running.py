"""A run releases the GIL, stops on Ctrl-C or when its progress callback raises, and leaves no
snapshot file half-written."""

import os
import re
import signal
import threading
import time

import pytest

import morvel

# A migration of several seconds on one thread (about 3 x 10^8 cell-steps), for interrupting.
LONG_MIGRATION = dict(speeds=[0.5, 0.25], initial=[[0, 1, 0], [1, 0, 1]], inlet=[[0], [1]],
                      run_time=5.0, track_length=1.0, steps=16000, threads=1)
# A plug train of about half a second on one thread.
PLUG_TRAIN = dict(lengths=[0.5, 0.5, -0.5, 0.5], values=[1, 0, 1, 0], diffusion=0.05,
                  cells=2000, layers=100, threads=1)


def run_in_thread(function):
    """Starts function() in a Python thread; join() returns its result or raises its error."""
    outcome = {}

    def target():
        try:
            outcome["result"] = function()
        except BaseException as error:  # noqa: B902 - handed to the joining thread
            outcome["error"] = error

    thread = threading.Thread(target=target)
    thread.start()

    def join():
        thread.join()
        if "error" in outcome:
            raise outcome["error"]
        return outcome["result"]

    return join


@pytest.mark.parametrize("in_main_thread", [True, False])
def test_python_threads_run_during_a_run(in_main_thread):
    counted = []
    stop = threading.Event()

    def count():
        while not stop.is_set():
            counted.append(None)
            time.sleep(0.001)

    def run():
        before = len(counted)
        morvel.plugs(**PLUG_TRAIN)
        return len(counted) - before

    counter = threading.Thread(target=count)
    counter.start()
    try:
        counted_during_run = run() if in_main_thread else run_in_thread(run)()
    finally:
        stop.set()
        counter.join()
    # A run that held the GIL would let the counter take one turn at most.
    assert counted_during_run > 20


def test_concurrent_runs_take_about_the_time_of_one():
    runs = min(4, os.cpu_count() or 1)
    if runs < 2:
        pytest.skip("one processor")
    if os.getloadavg()[0] > (os.cpu_count() or 1) - runs:
        pytest.skip("the machine has no idle processors to run side by side")

    def best_of_two(measure):
        return min(measure(), measure())

    def one_after_another():
        start = time.perf_counter()
        for _ in range(runs):
            morvel.plugs(**PLUG_TRAIN)
        return time.perf_counter() - start

    def side_by_side():
        start = time.perf_counter()
        joins = [run_in_thread(lambda: morvel.plugs(**PLUG_TRAIN)) for _ in range(runs)]
        for join in joins:
            join()
        return time.perf_counter() - start

    sequential = best_of_two(one_after_another)
    concurrent = best_of_two(side_by_side)
    # Ideally 1/runs of the sequential time; holding the GIL would make it the whole of it.
    assert concurrent < sequential * (0.5 + 0.5 / runs), (sequential, concurrent)


def interrupt_after(seconds):
    timer = threading.Timer(seconds, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    return timer


def test_ctrl_c_stops_a_migration_within_a_step():
    timer = interrupt_after(0.3)
    start = time.perf_counter()
    try:
        with pytest.raises(KeyboardInterrupt):
            morvel.migrate(**LONG_MIGRATION)
    finally:
        timer.cancel()
    assert time.perf_counter() - start < 2.0


def test_ctrl_c_leaves_only_whole_snapshot_files(tmp_path):
    train = dict(PLUG_TRAIN, lengths=[0.25] * 12, values=[1, 0] * 6)
    timer = interrupt_after(0.4)
    try:
        with pytest.raises(KeyboardInterrupt):
            morvel.plugs(**train, snapshots=tmp_path / "interrupted")
    finally:
        timer.cancel()
    written = sorted(p.name for p in (tmp_path / "interrupted").iterdir())
    assert all(re.fullmatch(r"distribution\d+", name) for name in written), written
    assert 0 < len(written) < 2 * len(train["lengths"])
    # The files of the first plugs depend on those plugs alone: a shorter train gives them whole.
    plugs_done = (len(written) + 1) // 2
    morvel.plugs(**dict(train, lengths=train["lengths"][:plugs_done],
                        values=train["values"][:plugs_done]), snapshots=tmp_path / "whole")
    for name in written:
        assert (tmp_path / "interrupted" / name).read_bytes() == \
            (tmp_path / "whole" / name).read_bytes(), name


def test_progress_reports_the_steps_up_to_the_total():
    reports = []
    morvel.migrate(**dict(LONG_MIGRATION, steps=2000), progress=lambda *r: reports.append(r))
    assert reports[-1] == (2000, 2000)
    done = [d for d, _ in reports]
    assert done == sorted(done)


@pytest.mark.parametrize("in_main_thread", [True, False])
def test_an_exception_in_progress_stops_the_run(in_main_thread):
    reports = []

    class Enough(Exception):
        pass

    def progress(done, total):
        reports.append(done)
        raise Enough()

    def run():
        with pytest.raises(Enough):
            morvel.migrate(**LONG_MIGRATION, progress=progress)

    start = time.perf_counter()
    run() if in_main_thread else run_in_thread(run)()
    assert len(reports) == 1
    assert time.perf_counter() - start < 2.0
