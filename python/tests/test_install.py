"""The README's table of purposes and packages is the list that scripts/install-deps.sh
installs, and `make python` asks only for what the package needs."""

import re
import subprocess

from conftest import PROJECT_ROOT

SCRIPT = PROJECT_ROOT / "scripts" / "install-deps.sh"
DOCUMENT = PROJECT_ROOT / "README.md"


def script_packages():
    """{purpose: packages} from the script's bash arrays."""
    text = SCRIPT.read_text()
    purposes = re.search(r"^purposes=\(\"\$@\"\)\nif .*?then purposes=\(([^)]*)\)", text,
                         re.MULTILINE).group(1).split()
    return {p: re.search(rf"^{p}=\(([^)]*)\)", text, re.MULTILINE).group(1).split()
            for p in purposes}


def documented_packages():
    """{purpose: packages} from the README's table (| `purpose` | for | package, package |)."""
    rows = re.findall(r"^\| `([a-z]+)` \|[^|]*\| ([^|]*) \|$", DOCUMENT.read_text(), re.MULTILINE)
    return {purpose: [p.strip() for p in packages.split(",")] for purpose, packages in rows}


def test_the_documented_packages_are_those_installed():
    installed = script_packages()
    assert set(installed) == {"demo", "test", "fuzz", "windows", "python", "browser"}
    assert documented_packages() == installed


def test_make_python_installs_only_the_library_and_the_package_needs():
    done = subprocess.run(["make", "-n", "-B", "python"], cwd=PROJECT_ROOT, capture_output=True,
                          text=True, check=True)
    calls = [line for line in done.stdout.splitlines() if "install-deps.sh" in line]
    assert calls == ["scripts/install-deps.sh demo python"], calls
