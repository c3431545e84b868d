"""migrate, plugs and run_case give the command's results bit for bit, and refuse what the
library refuses with the command's message."""

import json

import numpy as np
import pytest

import morvel
from conftest import EXAMPLES, assert_same_bits, warned, write_case


def migrate_case(case):
    return morvel.migrate(
        case["speeds"], case["initialProfiles"], case["inletSeries"],
        first_terms=case.get("firstTerms", ()), first_coefficients=case.get("firstCoefficients", ()),
        second_terms=case.get("secondTerms", ()),
        second_coefficients=case.get("secondCoefficients", ()), run_time=case["runTime"],
        track_length=case["trackLength"], steps=case["stepCount"])


def plugs_case(case, **options):
    return morvel.plugs(case["lengths"], case["values"], diffusion=case["diffusion"],
                        cells=case["cells"], layers=case["layers"], **options)


RUNNERS = {"migration": migrate_case, "plugs": plugs_case}


def random_migration_case(rng):
    components = int(rng.integers(1, 5))
    first = int(rng.integers(0, 4))
    second = int(rng.integers(0, 4))
    return {
        "speeds": rng.uniform(0.1, 1.0, components).tolist(),
        "initialProfiles": rng.uniform(0, 1, (components, int(rng.integers(1, 30)))).tolist(),
        "inletSeries": rng.uniform(0, 1, (components, int(rng.integers(1, 10)))).tolist(),
        "firstTerms": rng.integers(0, components, (first, 2)).tolist(),
        "firstCoefficients": rng.uniform(-2, 2, first).tolist(),
        "secondTerms": rng.integers(0, components, (second, 3)).tolist(),
        "secondCoefficients": rng.uniform(-2, 2, second).tolist(),
        "runTime": float(rng.uniform(0.5, 3)),
        "trackLength": float(rng.uniform(0.5, 2)),
        "stepCount": int(rng.integers(2, 150)),
    }


def random_plugs_case(rng):
    plugs = int(rng.integers(1, 6))
    return {
        "lengths": (rng.uniform(0.05, 0.8, plugs) * rng.choice([-1, 1], plugs)).tolist(),
        "values": rng.uniform(0, 1, plugs).tolist(),
        "diffusion": float(rng.uniform(0, 0.5)),
        "cells": int(rng.integers(2, 120)),
        "layers": int(rng.integers(1, 20)),
    }


# binding_decay.json takes seconds and adds nothing to binding.json here.
EXAMPLE_CASES = [("migration", "binding.json"), ("migration", "conversion.json"), ("migration", "conversion_tables.json"),
                 ("plugs", "plug_train.json")]


def export_form(command, kind, path):
    """The arguments of the simulation that a case file (of any form) runs with."""
    return command.compile(path) if kind == "migration" else json.loads(path.read_text())


@pytest.mark.parametrize("kind,name", EXAMPLE_CASES)
def test_examples_equal_the_command(command, kind, name):
    case = export_form(command, kind, EXAMPLES / name)
    expected, failure, said = command.run(kind, EXAMPLES / name, warnings=True)
    assert failure is None
    actual, warned_here = warned(lambda: RUNNERS[kind](case))
    assert_same_bits(actual, expected)
    # The same warnings, the command naming the components that migrate numbers.
    for i, name in reversed(list(enumerate(case.get("names", [])))):
        warned_here = [m.replace(f"component {i}", name) for m in warned_here]
    assert warned_here == said


@pytest.mark.parametrize("kind,make_case,seed", [
    *(("migration", random_migration_case, seed) for seed in range(12)),
    *(("plugs", random_plugs_case, seed) for seed in range(8)),
])
def test_random_cases_equal_the_command(command, tmp_path, kind, make_case, seed):
    case = make_case(np.random.default_rng(seed))
    expected, failure, said = command.run(kind, write_case(tmp_path, "case.json", case),
                                          warnings=True)
    assert failure is None
    actual, warned_here = warned(lambda: RUNNERS[kind](case))
    assert_same_bits(actual, expected)
    # The same warnings, word for word (the names differ: the command's case has none).
    assert warned_here == said


def test_snapshot_files_equal_the_commands(command, tmp_path):
    case = json.loads((EXAMPLES / "plug_train.json").read_text())
    command.run("plugs", EXAMPLES / "plug_train.json", "--snapshots", str(tmp_path / "command"))
    profile = plugs_case(case, snapshots=tmp_path / "python")
    expected, _ = command.run("plugs", EXAMPLES / "plug_train.json")
    assert_same_bits(profile, expected)
    names = sorted(p.name for p in (tmp_path / "command").iterdir())
    assert names == sorted(p.name for p in (tmp_path / "python").iterdir())
    assert len(names) == 2 * len(case["lengths"])
    for name in names:
        assert (tmp_path / "python" / name).read_bytes() == (tmp_path / "command" / name).read_bytes()


# Cases the library refuses; Python must say exactly what the command says.
REFUSED = [
    ("migration", {"speeds": [0.0, 0.5]}),
    ("migration", {"firstTerms": [[0, 5]], "firstCoefficients": [1.0]}),
    ("migration", {"runTime": -1.0}),
    ("migration", {"initialProfiles": [[], []]}),
    ("plugs", {"cells": -1}),
    ("plugs", {"layers": 0}),
    ("plugs", {"lengths": [1e300, 0.4, 0.3]}),
]


@pytest.mark.parametrize("kind,change", REFUSED)
def test_refusals_carry_the_commands_message(command, tmp_path, kind, change):
    base = {"migration": "conversion_tables.json", "plugs": "plug_train.json"}[kind]
    case = {**export_form(command, kind, EXAMPLES / base), **change}
    _, message = command.run(kind, write_case(tmp_path, "case.json", case))
    assert message
    with pytest.raises(morvel.Error) as refused:
        RUNNERS[kind](case)
    assert str(refused.value) == message


@pytest.mark.parametrize("kind,name", EXAMPLE_CASES)
def test_case_files_run_as_the_command_runs_them(command, kind, name):
    expected, _, said = command.run(kind, EXAMPLES / name, warnings=True)
    result, warned_here = warned(lambda: morvel.run_case(EXAMPLES / name))
    assert warned_here == said
    if kind == "migration":
        assert [str(w) for w in result.warnings] == said
    assert result.kind == kind
    assert list(result.names) == export_form(command, kind, EXAMPLES / name)["names"]
    assert_same_bits(result.values, expected)
    assert_same_bits(np.asarray(result), expected)


@pytest.mark.parametrize("text", [
    '{"kind": "plugs", "lengths": [0.5], "values": [1], "cells": 10, "layers": 2}',
    '{"kind": "plugs", "lengths": [0.5], "values": [1], "diffusion": 0.1, "cells": 10,\n'
    '"layers": 2, "colour": 1}',
    '{"lengths": [0.5], "values": [1], "diffusion": 0.1, "cells": 10, "layers": ]}',
    '{"kind": "plugs", "lengths": "half", "values": [1], "diffusion": 0.1, "cells": 10, '
    '"layers": 2}',
])
def test_bad_case_files_fail_with_the_commands_message(command, tmp_path, text):
    path = tmp_path / "case.json"
    path.write_text(text)
    _, message = command.run("plugs", path)
    assert message
    with pytest.raises(morvel.Error) as refused:
        morvel.run_case(path)
    assert str(refused.value) == message


def test_a_missing_case_file_is_an_error(tmp_path):
    with pytest.raises(morvel.Error, match="missing.json"):
        morvel.run_case(tmp_path / "missing.json")
