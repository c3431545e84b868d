"""The time axis and the peak of a trace come from the library: Python reads a result as the
command does, NaN and infinities included."""

import csv
import io
import math
import subprocess

import numpy as np
import pytest

import morvel
from conftest import assert_same_bits, write_case

# Pushed in from both ends, the plugs' +1e308 and -1e308 overflow where they meet: the profile
# starts with NaN, where numpy's argmax would put its peak.
PLUGS_WITH_NAN = {"lengths": [0.5, -0.3], "values": [1e308, -1e308], "diffusion": 0, "cells": 10,
                  "layers": 3}
# 0.3 over 6 intervals: k x 0.3 / 6 differs from k x (0.3 / 6) in the last bit at k = 5.
MIGRATION = {"speeds": [1, 0.5], "initialProfiles": [[0, 1, 0], [0, 0, 0]],
             "inletSeries": [[0], [0]], "firstTerms": [[1, 0]], "firstCoefficients": [0.5],
             "secondTerms": [], "secondCoefficients": [], "runTime": 0.3, "trackLength": 1,
             "stepCount": 7}


def command_output(command, kind, path, tmp_path):
    """The command's summary lines and its CSV result, from one run."""
    table = tmp_path / "result.csv"
    done = subprocess.run([str(command.path), kind, str(path), "--quiet", "--summary",
                           "--format", "csv", "--output", str(table)],
                          capture_output=True, text=True, check=True)
    rows = list(csv.reader(io.StringIO(table.read_text())))
    return done.stdout.splitlines(), [[float(v) for v in row] for row in rows[1:]]


def test_the_peak_is_never_a_nan_in_python_as_in_the_command(command, tmp_path):
    path = write_case(tmp_path, "plugs.json", PLUGS_WITH_NAN)
    lines, rows = command_output(command, "plugs", path, tmp_path)
    profile = morvel.run_case(path).values
    assert math.isnan(profile[0]) and np.argmax(profile) == 0
    peak = morvel.peak_index(profile)
    assert peak is not None and np.isfinite(profile[peak])
    assert lines[1].startswith(f"  mean: peak {profile[peak]:g} at cell {peak},"), lines[1]
    np.testing.assert_array_equal(profile, [row[1] for row in rows])  # the CSV writes any NaN alike


def test_a_trace_without_a_finite_value_has_no_peak():
    assert morvel.peak_index([math.nan, math.inf, -math.inf]) is None
    assert morvel.peak_index([]) is None
    assert morvel.peak_index([1.0, 3.0, math.nan, 3.0]) == 1
    with pytest.raises(morvel.Error, match="values must have 1 dimensions"):
        morvel.peak_index(np.zeros((2, 2)))


def test_the_time_axis_is_the_commands(command, tmp_path):
    path = write_case(tmp_path, "migration.json", MIGRATION)
    _, rows = command_output(command, "migration", path, tmp_path)
    times = morvel.time_axis(0.3, 7)
    assert times.dtype == np.float64 and times.shape == (7,)
    assert_same_bits(times, [row[0] for row in rows])
    assert_same_bits(morvel.run_case(path).x, times)
    assert times[5] == 0.25 and times[-1] == 0.3
