"""Shared helpers: the morvel command to compare with, and bitwise comparison."""

import json
import os
import subprocess
import warnings
from pathlib import Path

import numpy as np
import pytest

import morvel

PROJECT_ROOT = Path(__file__).resolve().parents[2]
EXAMPLES = PROJECT_ROOT / "examples"


def assert_same_bits(actual, expected):
    """Equal to the last bit, NaN included (and +0 told from -0)."""
    actual = np.asarray(actual, dtype=np.float64)
    expected = np.asarray(expected, dtype=np.float64)
    assert actual.shape == expected.shape
    differ = actual.view(np.uint64) != expected.view(np.uint64)
    assert not differ.any(), f"first difference at {np.argwhere(differ)[0]}"


WARNING = "morvel: warning: "


def warned(function):
    """(function(), the messages of the DiagnosticWarnings it gave), every warning caught."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always", morvel.DiagnosticWarning)
        result = function()
    assert all(issubclass(w.category, morvel.DiagnosticWarning) for w in caught), caught
    return result, [str(w.message) for w in caught]


def _numbers(value):
    # The command writes NaN and the infinities as strings.
    if isinstance(value, list):
        return [_numbers(v) for v in value]
    return float(value)


class Command:
    """The morvel command of the release build."""

    def __init__(self, path):
        self.path = path

    def compile(self, case_path):
        """The export-form case (the arguments of forez) that a case file runs."""
        done = subprocess.run([str(self.path), "compile", str(case_path)], capture_output=True,
                              text=True, check=True)
        return json.loads(done.stdout)

    def run(self, kind, case_path, *options, warnings=False):
        """The parsed JSON result, or a morvel.Error-like failure as (None, message); with
        `warnings`, also the messages of the warnings it printed."""
        done = subprocess.run([str(self.path), kind, str(case_path), "--quiet", *options],
                              capture_output=True, text=True, check=False)
        said = [line[len(WARNING):] for line in done.stderr.splitlines()
                if line.startswith(WARNING)]
        if done.returncode != 0:
            prefix = "morvel: "
            assert done.stderr.startswith(prefix), done.stderr
            outcome = None, done.stderr[len(prefix):].rstrip("\n")
        else:
            result = json.loads(done.stdout)
            key = "traces" if kind == "migration" else "profile"
            outcome = np.array(_numbers(result[key]), dtype=np.float64), None
        return (*outcome, said) if warnings else outcome


@pytest.fixture(scope="session")
def command():
    path = Path(os.environ.get("MORVEL_COMMAND",
                               PROJECT_ROOT / "build" / "release" / "apps" / "morvel" / "morvel"))
    if not path.is_absolute():
        path = PROJECT_ROOT / path
    if not path.exists():
        pytest.skip(f"no morvel command at {path} (build it, or set MORVEL_COMMAND)")
    return Command(path)


def write_case(directory, name, case):
    path = Path(directory) / name
    path.write_text(json.dumps(case))
    return path
