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
from conftest import EXAMPLES, assert_same_bits

distributed = pytest.importorskip("distributed")

MODEL = EXAMPLES / "binding_model.json"


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=":0") as cluster, \
            distributed.Client(cluster, set_as_default=False) as c:
        yield c


def one_by_one(point):
    model = morvel.Model.from_file(MODEL)
    if "steps" in point:
        model._form["steps"] = point["steps"]
    model._form["parameters"].update({k: v for k, v in point.items() if k != "steps"})
    return model.run(threads=1)


def test_sweep_equals_the_runs_one_by_one(client):
    grid = {"kon": [1.0, 7.5], "koff": [0.25, 1e-3], "steps": [301, 480]}
    result = morvel.sweep(MODEL, grid, client=client, outputs="traces")
    assert [tuple(r[n] for n in grid) for r in result.rows] == [
        (kon, koff, steps) for kon in grid["kon"] for koff in grid["koff"]
        for steps in grid["steps"]]
    assert result.columns[:4] == ("kon", "koff", "steps", "error")
    for row, traces in zip(result.rows, result.traces):
        expected = one_by_one({n: row[n] for n in grid})
        assert row["error"] == ""
        assert_same_bits(traces, expected.values)
        for name, trace in zip(expected.names, expected.values):
            assert row[f"peak_{name}"] == trace.max()
            assert row[f"peak_time_{name}"] == expected.x[trace.argmax()]
        assert row["time_step"] > 0 and isinstance(row["balance_closed"], bool)


def test_a_point_the_model_refuses_gives_a_row_with_its_message(client):
    points = [{"kon": 2.0, "steps": 301}, {"kon": 2.0, "steps": 1}, {"kon": 3.0, "steps": 301}]
    result = morvel.sweep(MODEL, points, client=client)
    assert [bool(r["error"]) for r in result.rows] == [False, True, False]
    with pytest.raises(morvel.Error) as refused:
        one_by_one(points[1])
    assert result.rows[1]["error"] == "steps = 1 is below 2"
    assert str(refused.value) == f"{MODEL}: steps = 1 is below 2"
    assert math.isnan(result.rows[1]["peak_A"])
    assert result.failed == [result.rows[1]]


@pytest.mark.parametrize("parameters, message", [
    ({}, "the grid is empty: it names no parameter"),
    ({"kon": []}, "the grid is empty: 'kon' has no values"),
    ([], "the sweep has no points"),
    ({"kon": [1.0], "kd": [2.0]}, "the model does not use a parameter 'kd'"),
    ({"kon": [1.0, math.nan]}, "point 1's kon must be finite, not nan"),
    ({"koff": [math.inf]}, "point 0's koff must be finite, not inf"),
    ({"kon": ["1"]}, "point 0's kon must be a real number, not '1'"),
    ({"steps": [300.5]}, "point 0's steps must be a whole number of steps"),
    ([{"kon": 1.0}, {"koff": 1.0}], "every point must name the same parameters"),
])
def test_bad_input_is_refused_before_anything_is_submitted(parameters, message):
    client = mock.create_autospec(distributed.Client, instance=True)
    with pytest.raises(morvel.Error, match=message.replace("(", r"\(")):
        morvel.sweep(MODEL, parameters, client=client)
    assert not client.method_calls


def test_a_client_of_another_kind_is_refused():
    with pytest.raises(morvel.Error, match="client must be a distributed.Client or a scheduler "
                                           "address, not int"):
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
    assert result.fits[0]["values"] == single.best["values"]
    assert result.fits[0]["start"] == {"kon": 1.0, "koff": 0.1}
    assert result.best["cost"] == min(f["cost"] for f in result.fits)
    assert set(result.spread) == {"kon", "koff", "cost"}
    for name in ("kon", "koff"):
        values = [f["values"][name] for f in result.fits]
        assert result.spread[name]["min"] == min(values)
        assert result.spread[name]["max"] == max(values)
    again = morvel.fit(path, starts=3, seed=7, client=client)
    assert [f["start"] for f in again.fits] == [f["start"] for f in result.fits]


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
