"""Sweeps and multi-start fits on a LocalCluster of two worker processes: the same bits as the
runs one by one, failed runs as rows, a killed worker losing no run, bad input refused before
anything is submitted."""

import math
import os
import signal
import socket
import subprocess
import sys
import threading
import time
from unittest import mock

import numpy as np
import pytest

import morvel
from conftest import EXAMPLES, assert_same_bits, warned

distributed = pytest.importorskip("distributed")

MODEL = EXAMPLES / "binding_model.json"


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=":0") as cluster, \
            distributed.Client(cluster, set_as_default=False) as c:
        yield c


def one_by_one(point):
    """The run of one point alone; its warnings are in .warnings (and in the sweep's rows)."""
    model = morvel.Model.from_file(MODEL)
    if "steps" in point:
        model = model.replace(steps=point["steps"])
    model = model.with_parameters(**{k: v for k, v in point.items() if k != "steps"})
    return warned(lambda: model.run(threads=1))[0]


@pytest.mark.parametrize("where", ["here", "cluster"])
def test_sweep_equals_the_runs_one_by_one(client, where):
    grid = {"kon": [1.0, 7.5], "koff": [0.25, 1e-3], "steps": [301, 480]}
    if where == "here":
        # Without a client nothing of Dask starts.
        with mock.patch.object(distributed, "LocalCluster", side_effect=AssertionError), \
                mock.patch.object(distributed, "Client", side_effect=AssertionError):
            result = morvel.sweep(MODEL, grid, outputs="traces")
    else:
        result = morvel.sweep(MODEL, grid, client=client, outputs="traces")
    assert [tuple(r[n] for n in grid) for r in result.rows] == [
        (kon, koff, steps) for kon in grid["kon"] for koff in grid["koff"]
        for steps in grid["steps"]]
    assert result.columns[:4] == ("kon", "koff", "steps", "error")
    for row, traces in zip(result.rows, result.traces):
        expected = one_by_one({n: row[n] for n in grid})
        assert row["error"] == ""
        assert_same_bits(traces, expected.values)
        assert row["warnings"] == ";".join(dict.fromkeys(w.kind for w in expected.warnings))
        for name, trace in zip(expected.names, expected.values):
            assert row[f"peak_{name}"] == trace.max()
            assert (row[f"peak_time_{name}"], row[f"peak_{name}"]) == expected.peak(name)
        assert row["time_step"] > 0 and isinstance(row["balance_closed"], bool)


@pytest.mark.parametrize("where", ["here", "cluster"])
def test_a_point_the_model_refuses_gives_a_row_with_its_message(client, where):
    points = [{"kon": 2.0, "steps": 301}, {"kon": 2.0, "steps": 1}, {"kon": 3.0, "steps": 301}]
    result = morvel.sweep(MODEL, points, client=client if where == "cluster" else None)
    assert [bool(r["error"]) for r in result.rows] == [False, True, False]
    with pytest.raises(morvel.Error) as refused:
        one_by_one(points[1])
    assert result.rows[1]["error"] == "steps = 1 is below 2"
    assert str(refused.value) == f"{MODEL}: steps = 1 is below 2"
    assert math.isnan(result.rows[1]["peak_A"])
    assert result.failed == [result.rows[1]]


def test_a_batch_of_runs_gives_the_rows_and_traces_of_its_runs_alone():
    # Several runs in one call of the library, refused ones among them: nothing of one run
    # (its model, its buffers, its failure) reaches the next.
    from morvel import _sweep

    points = [{"kon": 1.0, "steps": 301}, {"kon": 7.5, "steps": 1}, {"kon": 7.5, "steps": 480},
              {"kon": 2.0, "steps": 0}, {"kon": 0.2, "steps": 301}]
    with mock.patch.object(_sweep, "batches", lambda points, runners: [points]):
        batched = morvel.sweep(MODEL, points, outputs="traces")
    alone = [morvel.sweep(MODEL, [point], outputs="traces") for point in points]
    assert batched.csv().splitlines() == [alone[0].csv().splitlines()[0]] + [
        a.csv().splitlines()[1] for a in alone]
    assert [r["error"] for r in batched.rows] == [
        "", "steps = 1 is below 2", "", "steps = 0 is below 2", ""]
    for point, traces in zip(points, batched.traces):
        if point["steps"] < 2:
            assert traces is None
        else:
            assert_same_bits(traces, one_by_one(point).values)


def test_a_batch_stops_at_its_progress_callbacks_exception():
    # How the pool here stops a batch within a step (Ctrl-C, a failure on another thread): the
    # exception of its progress callback stops the run under way and is raised by the batch.
    from morvel import _sweep

    class Stop(Exception):
        pass

    calls = []

    def progress(done, total):
        calls.append(done)
        raise Stop()

    text, points = _sweep.checked_points(MODEL, {"kon": [1.0] * 4, "steps": [3000]})
    with pytest.raises(Stop):
        _sweep.run_batch(text, list(points[0]), _sweep.batch_values(points), False, progress)
    assert len(calls) == 1


@pytest.mark.parametrize("points, runners, smallest", [
    (16, 6, 1), (1000, 8, 1), (10_000, 2, 50), (10_000, 8, 12), (100_000, 8, 125)])
def test_batches_shrink_to_a_hundredth_of_a_runners_share(points, runners, smallest):
    # Every point once, in order; large batches while many points are left, then smaller ones
    # so that the runners finish together, but none below the smallest (bar the remainder).
    from morvel import _sweep

    parts = _sweep.batches(list(range(points)), runners)
    assert [p for part in parts for p in part] == list(range(points))
    sizes = [len(part) for part in parts]
    assert max(sizes) <= 256 and sizes == sorted(sizes, reverse=True)
    assert min(sizes[:-1]) == smallest and 1 <= sizes[-1] <= smallest
    assert sizes[0] == min(256, max(smallest, points // (runners * 4)))


def fails_on_odd(i):
    if i % 2:
        raise ValueError(f"task {i} failed")
    return {"task": i}


def test_a_failed_task_gives_its_exception_in_its_place(client):
    from morvel import _cluster

    done = _cluster.gather_in_order(client, lambda i: client.submit(fails_on_odd, i, pure=False),
                                    5, "tasks", False, lambda i: 1, in_flight=2)
    assert [d if isinstance(d, dict) else str(d) for d in done] == [
        {"task": 0}, "task 1 failed", {"task": 2}, "task 3 failed", {"task": 4}]


def test_a_batch_lost_as_a_whole_gives_full_rows_with_the_exception():
    # Even when no batch came back, the rows have every column of the table.
    from morvel import _sweep

    model = morvel.Model.from_file(MODEL)
    _, points = _sweep.checked_points(model, {"kon": [1.0, 2.0]})
    columns, empty = _sweep._columns(points, model.names, "fixed")
    rows, traces = _sweep._batch_rows(points, RuntimeError("worker lost"), empty, True)
    assert [tuple(row) for row in rows] == [columns] * 2 and traces == [None, None]
    assert [row["error"] for row in rows] == ["RuntimeError: worker lost"] * 2
    assert [row["kon"] for row in rows] == [1.0, 2.0] and math.isnan(rows[0]["peak_A"])


@pytest.mark.parametrize("parameters, message", [
    ({}, "the grid is empty: it names no parameter"),
    ({"kon": []}, "the grid is empty: 'kon' has no values"),
    ([], "the sweep has no points"),
    ({"kon": [1.0], "kd": [2.0]}, "the model does not use a parameter 'kd'"),
    ({"kon": [1.0, math.nan]}, "point 1's kon must be finite, not nan"),
    ({"koff": [math.inf]}, "point 0's koff must be finite, not inf"),
    ({"kon": ["1"]}, "point 0's kon must be a real number, not '1'"),
    ({"steps": [300.5]}, "point 0's steps must be a whole number of steps"),
    ({"steps": [2**31]}, "point 0's steps = 2147483648 is outside -2147483648 ... 2147483647"),
    ([{"kon": 1.0}, {"koff": 1.0}], "every point must name the same parameters"),
])
def test_bad_input_is_refused_before_anything_is_submitted(parameters, message):
    client = mock.create_autospec(distributed.Client, instance=True)
    with pytest.raises(morvel.Error, match=message.replace("(", r"\(")):
        morvel.sweep(MODEL, parameters, client=client)
    assert not client.method_calls


def test_a_client_of_another_kind_is_refused():
    with pytest.raises(morvel.Error, match="client must be a distributed.Client, a scheduler "
                                           "address or \"local\", not int"):
        morvel.sweep(MODEL, {"kon": [1.0]}, client=8786)


def test_a_scheduler_that_does_not_answer_fails_within_the_timeout():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        address = f"tcp://127.0.0.1:{probe.getsockname()[1]}"
    started = time.monotonic()
    with pytest.raises(morvel.Error, match=f"no Dask scheduler answered at {address} within 1 s"):
        morvel.sweep(MODEL, {"kon": [1.0]}, client=address, timeout=1)
    assert time.monotonic() - started < 30


class MarkStartedTasks(distributed.WorkerPlugin):
    """Marks, with a file named by its process id, a worker on which a task starts executing."""

    def __init__(self, directory):
        self.directory = str(directory)

    def transition(self, key, start, finish, **kwargs):
        if finish == "executing":
            open(os.path.join(self.directory, str(os.getpid())), "a").close()


def test_a_worker_killed_mid_sweep_loses_no_run(client, tmp_path):
    # Runs of a few tenths of a second: the worker is killed once one of them has started.
    client.register_worker_plugin(MarkStartedTasks(tmp_path), name="mark-started-tasks")
    points = [{"kon": 1.0 + i, "steps": 3000} for i in range(6)]
    done = {}
    sweeping = threading.Thread(
        target=lambda: done.update(result=morvel.sweep(MODEL, points, client=client,
                                                       outputs="traces")))
    sweeping.start()
    try:
        while sweeping.is_alive() and not any(tmp_path.iterdir()):
            sweeping.join(0.005)
        started = sorted(tmp_path.iterdir())
        assert started, "the sweep ended before any task started"
        os.kill(int(started[0].name), signal.SIGKILL)
        sweeping.join()
    finally:
        client.unregister_worker_plugin("mark-started-tasks")
    result = done["result"]
    assert [r["error"] for r in result.rows] == [""] * len(points)
    for point, traces in zip(points, result.traces):
        assert_same_bits(traces, one_by_one(point).values)


def test_the_command_writes_the_table_of_a_sweep_file(client, tmp_path):
    table = tmp_path / "table.csv"
    done = subprocess.run(
        [sys.executable, "-m", "morvel", "sweep", str(EXAMPLES / "binding_sweep.json"),
         "--scheduler", client.scheduler.address, "--output", str(table),
         "--traces", str(tmp_path / "traces.npz")],
        capture_output=True, text=True, check=False)
    assert done.returncode == 0, done.stderr
    expected = morvel.sweep(MODEL, {"kon": [1.0, 2.0, 5.0, 10.0], "koff": [0.1, 0.5, 1.0]},
                            client=client)
    assert table.read_text() == expected.csv()
    with np.load(tmp_path / "traces.npz") as saved:
        assert saved["parameters"].shape == (12, 2)
        assert_same_bits(saved["run_11"], one_by_one({"kon": 10.0, "koff": 1.0}).values)


def test_the_command_refuses_a_bad_sweep_file(tmp_path):
    sweep_file = tmp_path / "sweep.json"
    sweep_file.write_text('{"model": "%s", "grid": {"kd": [1]}}' % MODEL)
    done = subprocess.run([sys.executable, "-m", "morvel", "sweep", str(sweep_file)],
                          capture_output=True, text=True, check=False)
    assert done.returncode == 1
    assert done.stderr.startswith("morvel: the model does not use a parameter 'kd'")


def test_a_multi_start_fit_reports_the_best_fit_and_the_spread(client):
    path = EXAMPLES / "binding_fit.json"
    result = morvel.fit(path, starts=3, seed=7, client=client)
    single = morvel.fit(path)
    assert isinstance(result, morvel.FitResult) and isinstance(single, morvel.FitResult)
    assert len(result.starts) == 3 and len(single.starts) == 1
    first = result.starts[0].result
    assert {n: p.value for n, p in first.parameters.items()} == \
        {n: p.value for n, p in single.parameters.items()}
    assert result.starts[0].start == {"kon": 1.0, "koff": 0.1, "response": 1.0}
    assert result.cost == min(s.result.cost for s in result.starts)
    assert set(result.spread) == {"kon", "koff", "response", "cost"}
    for name in ("kon", "koff"):
        values = [s.result.parameters[name].value for s in result.starts]
        assert result.spread[name]["min"] == min(values)
        assert result.spread[name]["max"] == max(values)
    again = morvel.fit(path, starts=3, seed=7, client=client)
    assert [s.start for s in again.starts] == [s.start for s in result.starts]


def test_starts_are_drawn_inside_the_bounds():
    from morvel._multistart import draw_starts
    free = [("a", 1.0, 0.0, 4.0), ("b", 0.1, 0.0, math.inf), ("c", 2.0, 1.5, math.inf)]
    points = draw_starts(free, 50, 3)
    assert points[0] == {"a": 1.0, "b": 0.1, "c": 2.0}
    for p in points[1:]:
        assert 0.0 <= p["a"] <= 4.0
        assert 0.01 <= p["b"] <= 1.0
        assert 1.5 <= p["c"] <= 20.0
    assert points == draw_starts(free, 50, 3)
    with pytest.raises(morvel.Error, match="cannot draw starts for 'd'"):
        draw_starts([("d", 0.0, -math.inf, math.inf)], 2, 0)


def sweep_command(*arguments):
    return subprocess.run([sys.executable, "-m", "morvel", "sweep", *map(str, arguments)],
                          capture_output=True, text=True, check=False)


def test_the_command_checks_its_output_files_before_the_first_run(tmp_path):
    from morvel import __main__ as command

    (tmp_path / "adir").mkdir()
    (tmp_path / "old.csv").write_text("old table\n")
    cases = [
        (["--output", tmp_path / "nodir" / "t.csv"], "No such file or directory"),
        (["--output", tmp_path / "old.csv", "--traces", tmp_path / "adir"], "it is a directory"),
    ]
    for options, reason in cases:
        with mock.patch.object(command, "sweep", side_effect=AssertionError("a run started")):
            with mock.patch("sys.stderr") as stderr:
                assert command.main(["sweep", str(EXAMPLES / "binding_sweep.json"),
                                     *map(str, options)]) == 1
        printed = "".join(c.args[0] for c in stderr.write.call_args_list)
        assert reason in printed, printed
    assert sorted(p.name for p in tmp_path.iterdir()) == ["adir", "old.csv"]
    assert (tmp_path / "old.csv").read_text() == "old table\n"


def test_a_failed_sweep_leaves_the_old_table(tmp_path):
    table = tmp_path / "table.csv"
    table.write_text("old table\n")
    sweep_file = tmp_path / "sweep.json"
    sweep_file.write_text('{"model": "%s", "grid": {"kd": [1]}}' % MODEL)
    done = sweep_command(sweep_file, "--output", table)
    assert done.returncode == 1
    assert table.read_text() == "old table\n"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["sweep.json", "table.csv"]


def test_the_traces_go_to_the_name_given(tmp_path):
    sweep_file = tmp_path / "sweep.json"
    sweep_file.write_text('{"model": "%s", "points": [{"kon": 2.0, "steps": 101}]}' % MODEL)
    done = sweep_command(sweep_file, "--traces", tmp_path / "tr.dat", "--output",
                         tmp_path / "t.csv")
    assert done.returncode == 0, done.stderr
    assert sorted(p.name for p in tmp_path.iterdir()) == ["sweep.json", "t.csv", "tr.dat"]
    with np.load(tmp_path / "tr.dat") as saved:
        assert_same_bits(saved["run_0"], one_by_one({"kon": 2.0, "steps": 101}).values)


@pytest.mark.parametrize("address, words", [
    ("garbage", ["'garbage' is not a scheduler address"]),
    ("tcp://127.0.0.1:{free}", ["no Dask scheduler answered at tcp://127.0.0.1:"]),
])
def test_the_command_refuses_a_scheduler_it_cannot_reach_cleanly(tmp_path, address, words):
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        free = probe.getsockname()[1]
    done = sweep_command(EXAMPLES / "binding_sweep.json", "--scheduler",
                         address.format(free=free), "--timeout", "1")
    assert done.returncode == 1
    assert done.stderr.startswith("morvel: ")
    for word in words:
        assert word in done.stderr
    assert "Traceback" not in done.stderr and done.stderr.count("\n") == 1, done.stderr


def test_runs_here_take_the_librarys_thread_count():
    done = subprocess.run([sys.executable, "-c",
                           "import morvel._cluster as c; print(c.pool_threads())"],
                          capture_output=True, text=True, check=True,
                          env={**os.environ, "MORVEL_THREADS": "3"})
    assert done.stdout == "3\n"


def test_an_interrupted_pool_stops_the_runs_under_way_and_starts_no_more():
    from morvel import _cluster

    threads = _cluster.pool_threads()
    if threads < 2:
        pytest.skip("one thread")
    under_way = threading.Barrier(threads)
    stopped = []

    def run(item, check):
        if item >= threads:
            raise AssertionError("a run started after the interruption")
        under_way.wait()  # every thread is running one
        if item == 0:
            raise KeyboardInterrupt
        while True:  # a run that goes on until its progress callback stops it
            try:
                check(0, 1)
            except _cluster.Stopped:
                stopped.append(item)
                raise

    with pytest.raises(KeyboardInterrupt):
        _cluster.run_here(run, list(range(3 * threads)), "sweep", False)
    assert sorted(stopped) == list(range(1, threads))


def test_the_embedded_cluster_says_nothing_on_a_normal_exit(tmp_path):
    script = tmp_path / "local.py"
    script.write_text(f"""import morvel

if __name__ == "__main__":
    result = morvel.sweep({str(MODEL)!r}, {{"kon": [1.0, 2.0], "steps": [101]}}, client="local",
                          progress=False)
    print(len(result.rows), result.failed)
""")
    done = subprocess.run([sys.executable, str(script)], capture_output=True, text=True,
                          check=False, cwd=tmp_path, env={**os.environ, "MORVEL_THREADS": "2"})
    assert (done.returncode, done.stdout, done.stderr) == (0, "2 []\n", "")
