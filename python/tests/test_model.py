"""morvel.Model: the model form from Python, compiled by the library as the command compiles it."""

import json
import os

import numpy as np
import pytest

import morvel
from conftest import EXAMPLES, assert_same_bits

MODEL_EXAMPLES = ["binding.json", "conversion.json"]


@pytest.mark.parametrize("name", MODEL_EXAMPLES)
def test_example_models_run_as_the_command_runs_them(command, name):
    expected, failure = command.run("migration", EXAMPLES / name)
    assert failure is None
    result = morvel.Model.from_file(EXAMPLES / name).run(threads=1)
    assert result.units == morvel.run_case(EXAMPLES / name).units
    assert result.names == tuple(c["name"] for c in json.loads(
        (EXAMPLES / name).read_text())["components"])
    assert_same_bits(result.values, expected)


def test_compiled_model_is_what_morvel_compile_prints(command, tmp_path):
    compiled = morvel.Model.from_file(EXAMPLES / "binding.json").compile()
    printed = json.loads(compiled.export_form)
    assert printed["names"] == ["A", "B", "C"]
    assert_same_bits(compiled.initial, printed["initialProfiles"])
    assert_same_bits(compiled.second_coefficients, printed["secondCoefficients"])
    assert (compiled.second_terms == printed["secondTerms"]).all()
    assert compiled.units == {"time": "s", "length": "mm", "concentration": "mM"}
    path = tmp_path / "compiled.json"
    path.write_text(compiled.export_form)
    expected, _ = command.run("migration", path)
    assert_same_bits(morvel.migrate(**compiled.arguments()), expected)


def test_model_in_code_follows_the_term_rule():
    model = morvel.Model([("A", 1.0), {"name": "B", "speed": 0.6}, ("C", 0.8)],
                         [("A + B -> C", 2.0), ("2 C <=> A", 0.5, 0.25)],
                         initial={"A": {"constant": 1.0}}, track_length=1.0, run_time=1.0,
                         steps=11)
    compiled = model.compile()
    # Targets in the order written (C before A), for the reverse direction too.
    assert compiled.second_terms.tolist() == [[0, 0, 1], [1, 0, 1], [2, 0, 1], [2, 2, 2],
                                              [0, 2, 2]]
    assert compiled.second_coefficients.tolist() == [-2.0, -2.0, 2.0, -1.0, 0.5]
    assert compiled.first_terms.tolist() == [[2, 0], [0, 0]]
    assert compiled.first_coefficients.tolist() == [0.5, -0.25]
    assert compiled.first_terms.dtype == np.int32
    assert model.run(threads=1).values.shape == (3, 11)


@pytest.mark.parametrize("reactions,message", [
    ([("A -> X", 1.0)], 'reactions[0] "A -> X", column 6: unknown species "X"'),
    ([("A + A + A -> B", 1.0)], 'reactions[0] "A + A + A -> B", column 9: third-order '
     'reactions are not supported: the forward direction has 3 reactant molecules (at most 2)'),
    ([("A -> B", -1.0)], 'reactions[0] "A -> B": "rate" = -1 is negative (write the equation '
     'the other way round)'),
    ([("A -> B", float("nan"))], "the model holds a value JSON cannot carry"),
])
def test_refused_models_say_where(reactions, message):
    model = morvel.Model([("A", 1.0), ("B", 0.5)], reactions, track_length=1.0, run_time=1.0,
                         steps=11)
    with pytest.raises(morvel.Error) as refused:
        model.run()
    assert str(refused.value).startswith(message)


def test_refusals_of_a_file_start_with_its_path(tmp_path):
    path = tmp_path / "model.json"
    path.write_text('{"components": [{"name": "A", "speed": 1}], "trackLength": 1, '
                    '"runTime": 1, "steps": 1}')
    with pytest.raises(morvel.Error, match=f"^{path}: steps = 1 is below 2$"):
        morvel.Model.from_file(path).compile()


@pytest.mark.parametrize("content, message", [
    ('{"components": [{"name": "A", "speed": 1}], "trackLength": 1, "runTime": 6, '
     '"steps": 3, "runTime": 1e-3}', 'key "runTime" is given twice in one object'),
    ('{"components": [{"name": "A", "speed": 1, "name": "B"}]}',
     'key "name" is given twice in one object'),
    ("[1, 2]", "the case file must be a JSON object"),
])
def test_a_model_file_gives_each_key_once(tmp_path, content, message):
    path = tmp_path / "model.json"
    path.write_text(content)
    with pytest.raises(morvel.Error) as refused:
        morvel.Model.from_file(path)
    assert str(refused.value) == f"{path}: {message}"


def test_only_a_regular_file_is_read(tmp_path):
    pipe = tmp_path / "pipe.json"
    os.mkfifo(pipe)
    for path in ("/dev/zero", str(pipe), str(tmp_path)):
        with pytest.raises(morvel.Error) as refused:
            morvel.Model.from_file(path)
        assert str(refused.value) == f"{path}: the case file is not a regular file"
