"""A run releases the GIL, stops on Ctrl-C or when its progress callback raises, and leaves no
snapshot file half-written."""

import contextlib
import os
import re
import signal
import threading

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
    counted = [0]
    counting = threading.Event()
    stop = threading.Event()

    def count():
        counting.set()
        while not stop.is_set():
            counted[0] += 1

    def run():
        before = counted[0]
        morvel.plugs(**PLUG_TRAIN)
        return counted[0] - before

    counter = threading.Thread(target=count)
    counter.start()
    counting.wait()  # the counter is under way before the run starts
    try:
        counted_during_run = run() if in_main_thread else run_in_thread(run)()
    finally:
        stop.set()
        counter.join()
    # A run that held the GIL would let the counter take one turn at most.
    assert counted_during_run > 20


def test_runs_from_several_threads_are_under_way_at_once_and_agree():
    # Each run's first progress report waits until every run has made its own: the runs are all
    # under way together, and each gives the bits of a run alone. (That they then compute side by
    # side follows from the GIL's release, above; what it saves is measured in
    # bench/python_call_bench.py, not here.)
    runs = 3
    alone = morvel.plugs(**PLUG_TRAIN)
    # The timeout bounds a failure (a run that never reports); nothing here is timed.
    under_way = threading.Barrier(runs, timeout=120)

    def one_run():
        reported = []

        def progress(done, total):
            if not reported:
                reported.append(done)
                under_way.wait()

        return morvel.plugs(**PLUG_TRAIN, progress=progress)

    joins = [run_in_thread(one_run) for _ in range(runs)]
    for join in joins:
        assert join().tobytes() == alone.tobytes()


@contextlib.contextmanager
def ctrl_c_once(pressed_when):
    """Presses Ctrl-C (SIGINT to this process) once the event `pressed_when` is set, with
    Python's own SIGINT handler installed for the while: a suite started with SIGINT ignored, as
    a background job of a non-interactive shell is, would otherwise never see it."""
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    finished = threading.Event()

    def press():
        while not finished.is_set():
            if pressed_when.wait(0.05):
                os.kill(os.getpid(), signal.SIGINT)
                return

    presser = threading.Thread(target=press)
    presser.start()
    try:
        yield
    finally:
        finished.set()
        presser.join()
        signal.signal(signal.SIGINT, previous)


def test_ctrl_c_stops_a_migration_before_its_end():
    started = threading.Event()
    reports = []

    def progress(done, total):
        reports.append(done)
        started.set()

    with pytest.raises(KeyboardInterrupt), ctrl_c_once(started):
        morvel.migrate(**LONG_MIGRATION, progress=progress)
    # The run checks for Ctrl-C at every step; it was pressed after the first of 16000.
    assert reports and reports[-1] < LONG_MIGRATION["steps"]


def test_ctrl_c_leaves_only_whole_snapshot_files(tmp_path):
    train = dict(PLUG_TRAIN, lengths=[0.25] * 12, values=[1, 0] * 6)
    directory = tmp_path / "interrupted"
    first_written = threading.Event()

    def progress(done, total):
        if any(re.fullmatch(r"distribution\d+", p.name) for p in directory.iterdir()):
            first_written.set()

    with pytest.raises(KeyboardInterrupt), ctrl_c_once(first_written):
        morvel.plugs(**train, snapshots=directory, progress=progress)
    written = sorted(p.name for p in directory.iterdir())
    assert all(re.fullmatch(r"distribution\d+", name) for name in written), written
    assert 0 < len(written) < 2 * len(train["lengths"])
    # The files of the first plugs depend on those plugs alone: a shorter train gives them whole.
    plugs_done = (len(written) + 1) // 2
    morvel.plugs(**dict(train, lengths=train["lengths"][:plugs_done],
                        values=train["values"][:plugs_done]), snapshots=tmp_path / "whole")
    for name in written:
        assert (directory / name).read_bytes() == (tmp_path / "whole" / name).read_bytes(), name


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

    run() if in_main_thread else run_in_thread(run)()
    # A run that went on after the exception would have reported again.
    assert len(reports) == 1
