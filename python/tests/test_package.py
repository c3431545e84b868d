"""The package as a user meets it: the example script, the type stub, help()."""

import ast
import pydoc
import subprocess
import sys
from pathlib import Path

import morvel
from conftest import PROJECT_ROOT


def test_the_binding_example_saves_its_plot(tmp_path):
    plot = tmp_path / "binding.png"
    done = subprocess.run([sys.executable, str(PROJECT_ROOT / "examples" / "python" / "binding.py"),
                           str(plot)], capture_output=True, text=True, check=True)
    assert "C: peak" in done.stdout
    assert plot.read_bytes().startswith(b"\x89PNG")


def test_the_stub_declares_every_public_name():
    stub = ast.parse((Path(morvel.__file__).parent / "__init__.pyi").read_text())
    declared = {node.name for node in stub.body
                if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
    declared |= {node.target.id for node in stub.body if isinstance(node, ast.AnnAssign)}
    # `from ._module import Name as Name`: the stub's form of a re-export.
    declared |= {alias.name for node in stub.body if isinstance(node, ast.ImportFrom)
                 for alias in node.names if alias.asname == alias.name}
    assert declared == set(morvel.__all__)


def test_every_function_documents_its_parameters():
    for function in (morvel.migrate, morvel.plugs, morvel.run_case, morvel.plot):
        text = pydoc.render_doc(function, renderer=pydoc.plaintext)
        assert "Parameters" in text and "Returns" in text, function.__name__
