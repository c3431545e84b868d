"""The package as a user meets it: the example script, its types, help()."""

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


def stub_signatures():
    """{name: [parameters, "=" marking those with a default]} of _morvel.pyi."""
    stub = ast.parse((Path(morvel.__file__).parent / "_morvel.pyi").read_text())
    found = {}

    def parameters(function, skip_self):
        args = function.args
        names = [a.arg for a in args.args][1 if skip_self else 0:]
        defaults = len(args.defaults)
        return [n + ("=" if i >= len(names) - defaults else "") for i, n in enumerate(names)]

    for node in stub.body:
        if isinstance(node, ast.FunctionDef):
            found[node.name] = parameters(node, False)
        elif isinstance(node, ast.ClassDef):
            init = [n for n in node.body if isinstance(n, ast.FunctionDef) and n.name == "__init__"]
            found[node.name] = parameters(init[0], True) if init else None
        elif isinstance(node, ast.AnnAssign):
            found[node.target.id] = "attribute"
    return found


def extension_signatures():
    """The same of the compiled module, from the signatures pybind11 writes in docstrings."""
    from morvel import _morvel

    def parameters(doc, skip_self):
        line = doc.strip().splitlines()[0]
        inside = line[line.index("(") + 1:line.rindex(") ->")]
        names, depth, current = [], 0, ""
        for c in inside + ",":
            if c in "[(":
                depth += 1
            elif c in "])":
                depth -= 1
            if c == "," and depth == 0:
                if current.strip():
                    name = current.split(":")[0].strip()
                    names.append(name + ("=" if "=" in current else ""))
                current = ""
            else:
                current += c
        return names[1 if skip_self else 0:]

    found = {}
    for name, value in vars(_morvel).items():
        if name.startswith("__") and name != "__version__":
            continue
        if isinstance(value, type) and issubclass(value, BaseException):
            found[name] = None
        elif isinstance(value, type):
            found[name] = parameters(value.__init__.__doc__, True)
        elif callable(value):
            found[name] = parameters(value.__doc__, False)
        else:
            found[name] = "attribute"
    return found


def test_the_stub_of_the_extension_matches_it():
    assert stub_signatures() == extension_signatures()


def test_the_package_passes_mypy_strict():
    done = subprocess.run([sys.executable, "-m", "mypy", "--config-file",
                           str(PROJECT_ROOT / "python" / "pyproject.toml"), "--cache-dir",
                           str(PROJECT_ROOT / "build" / "mypy-cache"),
                           str(PROJECT_ROOT / "python" / "morvel")],
                          capture_output=True, text=True, check=False)
    assert done.returncode == 0, done.stdout + done.stderr


def test_every_public_name_is_exported():
    for name in morvel.__all__:
        value = getattr(morvel, name)
        assert isinstance(value, str) or value.__module__.startswith("morvel"), name


def test_every_function_documents_its_parameters():
    for function in (morvel.migrate, morvel.plugs, morvel.run_case, morvel.plot, morvel.sweep,
                     morvel.fit, morvel.Model.run):
        text = pydoc.render_doc(function, renderer=pydoc.plaintext)
        assert "Parameters" in text and "Returns" in text, function.__name__
