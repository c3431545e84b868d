"""Shared helpers: the morvel command to compare with, and bitwise comparison."""

import json
import os
import subprocess
from pathlib import Path

import numpy as np
import pytest

PROJECT_ROOT = Path(__file__).resolve().parents[2]
EXAMPLES = PROJECT_ROOT / "examples"


def assert_same_bits(actual, expected):
    """Equal to the last bit, NaN included (and +0 told from -0)."""
    actual = np.asarray(actual, dtype=np.float64)
    expected = np.asarray(expected, dtype=np.float64)
    assert actual.shape == expected.shape
    differ = actual.view(np.uint64) != expected.view(np.uint64)
    assert not differ.any(), f"first difference at {np.argwhere(differ)[0]}"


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

    def run(self, kind, case_path, *options):
        """The parsed JSON result, or a morvel.Error-like failure as (None, message)."""
        done = subprocess.run([str(self.path), kind, str(case_path), "--quiet", *options],
                              capture_output=True, text=True, check=False)
        if done.returncode != 0:
            prefix = "morvel: "
            assert done.stderr.startswith(prefix), done.stderr
            return None, done.stderr[len(prefix):].rstrip("\n")
        result = json.loads(done.stdout)
        key = "traces" if kind == "migration" else "profile"
        return np.array(_numbers(result[key]), dtype=np.float64), None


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
