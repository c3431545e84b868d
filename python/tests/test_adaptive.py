"""Models run with the adaptive engine from Python: the command's traces and diagnostics, the
tolerance on a fixed model, profiles along the track, sweeps, case files and refusals."""

import json
import pickle
import re
import subprocess

import numpy as np
import pytest

import morvel
from conftest import EXAMPLES, assert_same_bits, warned

EXAMPLE = EXAMPLES / "binding_dispersion.json"


def example():
    return morvel.Model.from_file(EXAMPLE)


def run(model, **options):
    """model.run(**options), with no warning expected."""
    result, said = warned(lambda: model.run(**options))
    assert said == []
    return result


def snake_case(value):
    """The command's JSON keys as the package's (camelCase to snake_case), all the way down."""
    if isinstance(value, dict):
        return {re.sub(r"(?<!^)([A-Z])", r"_\1", k).lower(): snake_case(v)
                for k, v in value.items()}
    if isinstance(value, list):
        return [snake_case(v) for v in value]
    return value


def test_traces_and_diagnostics_are_the_commands(command):
    done = subprocess.run([str(command.path), "migration", str(EXAMPLE), "--quiet", "--format",
                           "json"], capture_output=True, text=True, check=True)
    printed = json.loads(done.stdout)
    result = run(example())
    assert_same_bits(result.values, np.array(printed["traces"], dtype=np.float64))
    steps = result.values.shape[1]
    np.testing.assert_allclose(result.times, np.arange(steps) * result.run_time / (steps - 1),
                               rtol=1e-15)
    diagnostics = dict(result.diagnostics)
    assert diagnostics.pop("tolerance") == 1e-4
    assert diagnostics.pop("warnings") == printed["warnings"] == []
    assert diagnostics == snake_case(printed["diagnostics"])
    assert diagnostics["converged"] and diagnostics["estimated_error"] <= 1e-4


def test_a_tolerance_runs_a_fixed_model_adaptively(command, tmp_path):
    fixed = morvel.Model.from_file(EXAMPLES / "binding_model.json")
    result = run(fixed, tolerance=1e-2)
    assert result.diagnostics["engine"] == "adaptive"
    assert result.diagnostics["tolerance"] == 1e-2
    # The same as the model with that solver, as the command runs its file.
    path = tmp_path / "adaptive.json"
    path.write_text(json.dumps(fixed.replace(solver={"method": "adaptive",
                                                     "tolerance": 1e-2}).form))
    expected, failure = command.run("migration", path)
    assert failure is None
    assert_same_bits(result.values, expected)
    # The solver's other settings are kept.
    on_cells = run(fixed.replace(solver={"method": "adaptive", "cells": 64}), tolerance=1e-2)
    assert on_cells.diagnostics["cells"] == 64 and on_cells.diagnostics["cells_tried"] == [64]


def test_the_time_tolerance_with_the_cells_gives_the_same_run_again():
    model = example()
    refined = run(model)
    d = refined.diagnostics
    assert len(d["cells_tried"]) > 1 and d["time_tolerance"] < d["tolerance"]
    given = run(model.replace(solver={"method": "adaptive", "cells": d["cells"],
                                      "tolerance": d["time_tolerance"]}))
    assert_same_bits(given.values, refined.values)
    # With the cells fixed, the model's own tolerance.
    assert given.diagnostics["time_tolerance"] == d["time_tolerance"]


def test_a_model_takes_its_solver_as_a_keyword():
    model = morvel.Model([("A", 1.0)], initial={"A": {"gaussian": {"center": 0.2, "width": 0.05,
                                                                     "height": 1.0}}},
                         track_length=1.0, run_time=1.0, steps=11,
                         solver={"method": "adaptive", "tolerance": 1e-3})
    assert model.uses_adaptive_engine()
    assert run(model).diagnostics["engine"] == "adaptive"


def test_profiles_asked_for_and_afterwards_are_the_same_bits():
    model = example()
    half = 3.0
    asked = run(model, profile_times=[half, 0.0])
    d = asked.diagnostics
    assert_same_bits(asked.positions, (np.arange(d["cells"]) + 0.5) * d["cell_width"])
    profiles = asked.profiles([0.0, half])
    assert profiles.shape == (2, 3, d["cells"]) and profiles.flags.c_contiguous
    assert_same_bits(asked.profiles(half)[0], profiles[1])
    # Times not asked for: one more run on the run's own cells, the same bits as if asked.
    later = run(model)
    assert_same_bits(later.positions, asked.positions)
    assert_same_bits(later.profiles([half, 0.0]), asked.profiles([half, 0.0]))
    # What is left on the track at the end is what the profiles hold then.
    at_end = later.profiles([6.0])[0]
    for component, left in zip(at_end, d["components"]):
        assert component.sum() * d["cell_width"] == pytest.approx(left["amount_left"],
                                                                  rel=1e-12, abs=1e-15)


def test_a_result_and_its_model_pickle():
    result = run(example())
    again = pickle.loads(pickle.dumps(result))
    assert_same_bits(again.values, result.values)
    assert again.diagnostics == result.diagnostics
    assert_same_bits(again.profiles([1.5]), result.profiles([1.5]))
    assert pickle.loads(pickle.dumps(example())) == example()


def test_a_case_file_runs_adaptively_as_the_command_runs_it(command):
    result, said = warned(lambda: morvel.run_case(EXAMPLE))
    assert said == []
    assert isinstance(result, morvel.Result)
    assert result.diagnostics["engine"] == "adaptive" and result.units["time"] == "s"
    assert_same_bits(result.values, run(example()).values)
    assert_same_bits(result.profiles([]), np.empty((0, 3, result.diagnostics["cells"])))
    with pytest.raises(morvel.Error, match="kept no profile at time 1.0 .*profile_times"):
        result.profiles([1.0])


def test_a_sweep_of_an_adaptive_model_runs_it_adaptively():
    model = example()
    table = morvel.sweep(model, {"steps": [201, 601]}, outputs="traces")
    assert table.columns[:11] == ("steps", "error", "cells", "time_tolerance", "time_steps",
                                  "newton_iterations", "estimated_error", "error_measure",
                                  "converged", "largest_conservation_drift", "warnings")
    for row, traces in zip(table.rows, table.traces):
        alone = run(model.replace(steps=row["steps"]))
        assert_same_bits(traces, alone.values)
        d = alone.diagnostics
        assert (row["error"], row["cells"], row["time_tolerance"], row["time_steps"],
                row["estimated_error"], row["error_measure"], row["converged"]) == (
            "", d["cells"], d["time_tolerance"], d["time_steps"], d["estimated_error"],
            d["error_measure"], True)
        assert row["largest_conservation_drift"] == max(
            (c["relative_drift"] for c in d["conserved"]), key=abs)
    assert "error_measure,converged" in table.csv().splitlines()[0]
    assert list(table.column("error_measure")) == ["largest difference"] * 2


@pytest.mark.parametrize("call, message", [
    (lambda m: m.run(tolerance=0.0), "tolerance"),
    (lambda m: m.run(tolerance=0.5), "tolerance"),
    (lambda m: m.run(tolerance="small"), "tolerance must be a number, not 'small'"),
    (lambda m: m.run(tolerance=True), "tolerance must be a number, not True"),
    (lambda m: m.run(profile_times=[7.0]), r"profile time 7 is not in \[0, runTime = 6\]"),
    (lambda m: m.run(profile_times=[float("nan")]), "profile time nan is not in"),
    (lambda m: m.run(profile_times="soon"), "profile_times must hold real numbers"),
    (lambda m: m.run(refine=True), "refine, max_steps and diagnostics=True belong to the fixed"),
    (lambda m: m.run(max_steps=4001), "belong to the fixed engine"),
    (lambda m: m.run(diagnostics=True), "belong to the fixed engine"),
    (lambda m: morvel.run_case(EXAMPLE, refine=1e-3), "belong to the fixed engine"),
])
def test_bad_input_is_refused_before_a_run(call, message):
    with pytest.raises(morvel.Error, match=message):
        call(example())


@pytest.fixture(scope="module")
def result():
    return run(example(), profile_times=[0.0])


@pytest.mark.parametrize("times, message", [
    ([6.5], r"time 6.5 is outside the run, which goes from 0.0 to 6.0"),
    ([0.0, -1.0], r"time -1.0 is outside the run"),
    ([float("nan")], r"time nan is outside the run"),
    ("soon", "times must hold real numbers"),
    ([[0.0]], "times must be a 1-dimensional array"),
])
def test_profiles_outside_the_run_are_refused_naming_the_time(result, times, message):
    with pytest.raises(morvel.Error, match=message):
        result.profiles(times)


def binding_on_fixed_cells():
    """The binding example on 64 cells at a tight tolerance, with few output times."""
    fixed = morvel.Model.from_file(EXAMPLES / "binding_model.json")
    return fixed.replace(steps=61, solver={"method": "adaptive", "tolerance": 1e-7, "cells": 64})


def test_sensitivities_agree_with_differences_of_the_parameters():
    model = binding_on_fixed_cells()
    result = run(model, sensitivities=["kon", "koff"])
    assert list(result.sensitivities) == ["kon", "koff"]
    for name, value in model.parameters.items():
        step = 1e-3 * value
        above = run(model.with_parameters(**{name: value + step})).values
        below = run(model.with_parameters(**{name: value - step})).values
        difference = (above - below) / (2 * step)
        slope = result.sensitivities[name]
        assert slope.shape == result.values.shape and slope.dtype == np.float64
        # The runs' own error over the step, and the step's, are about 1e-4 of the slope.
        assert np.max(np.abs(slope - difference)) < 2e-3 * np.max(np.abs(difference)), name
    assert run(model).sensitivities == {}
    # The result pickles with its sensitivities.
    again = pickle.loads(pickle.dumps(result))
    np.testing.assert_array_equal(again.sensitivities["kon"], result.sensitivities["kon"])


@pytest.mark.parametrize("model, names, message", [
    (lambda: morvel.Model.from_file(EXAMPLES / "binding_model.json"), ["kon"],
     "sensitivities need the adaptive engine: give a tolerance or a model whose solver is "
     "adaptive"),
    (binding_on_fixed_cells, ["kon", "kx"], 'sensitivities: the model has no parameter "kx"'),
    (binding_on_fixed_cells, ["kon", "kon"], 'sensitivities: the parameter "kon" is named twice'),
    (binding_on_fixed_cells, "kon", "sensitivities must be a sequence of parameter names, not "
     "'kon'"),
])
def test_sensitivities_refused(model, names, message):
    with pytest.raises(morvel.Error) as refused:
        model().run(sensitivities=names)
    assert str(refused.value).endswith(message)
