"""Models run with the adaptive engine from Python: the command's traces, profiles, refusals."""

import numpy as np
import pytest

import morvel
from conftest import EXAMPLES, assert_same_bits, warned

EXAMPLE = EXAMPLES / "binding_dispersion.json"


def test_traces_are_the_commands(command):
    expected, failure = command.run("migration", EXAMPLE, "--format", "json")
    assert failure is None
    result, said = warned(lambda: morvel.Model.from_file(EXAMPLE).run())
    assert said == []
    assert result.diagnostics["engine"] == "adaptive"
    assert_same_bits(result.values, expected)
    steps = result.values.shape[1]
    np.testing.assert_allclose(result.times, np.arange(steps) * result.run_time / (steps - 1),
                               rtol=1e-15)


def test_profiles_at_two_times_along_cell_centres():
    model = morvel.Model.from_file(EXAMPLE)
    half, _ = warned(lambda: model.run().run_time / 2)
    result, _ = warned(lambda: model.run(profile_times=[half, 0.0]))
    cells = result.diagnostics["cells"]
    width = result.diagnostics["cellWidth"]
    assert_same_bits(result.positions, (np.arange(cells) + 0.5) * width)
    profiles = result.profiles([0.0, half])
    assert profiles.shape == (2, result.values.shape[0], cells)
    assert np.all(np.isfinite(profiles))


@pytest.mark.parametrize("run, profiles, message", [
    ({"tolerance": 0.0}, None, "tolerance"),
    ({"tolerance": 0.5}, None, "tolerance"),
    ({"tolerance": "small"}, None, "tolerance must be a number"),
    ({"profile_times": [0.0]}, [1.0], "no profile at time 1.0"),
    ({}, [0.0], "kept no profiles"),
])
def test_bad_input_is_refused(run, profiles, message):
    def go():
        result = morvel.Model.from_file(EXAMPLE).run(**run)
        result.profiles(profiles)

    with pytest.raises(morvel.Error, match=message):
        warned(go)
