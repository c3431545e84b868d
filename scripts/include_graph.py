#!/usr/bin/env python3
"""Prints the layer-to-layer edges of morvel's #include lines: the facts docs/architecture.md
draws.

    python3 scripts/include_graph.py [--files] [--headers]

A layer is a folder of src/ (src/boundary/host counts as boundary), the public headers
(include/morvel), the command (apps/morvel) or the Python extension (python/src). An edge
A -> B means that some file of A includes a header of B; --files names those files, --headers
lists, for every public header, the layers that include it.
"""

import argparse
import re
import sys
from collections import defaultdict
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SOURCES = (".h", ".hpp", ".cpp", ".cc", ".c", ".in")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.MULTILINE)


def LayerOf(path):
    """The layer a file of the tree belongs to, or None outside the layered folders."""
    parts = path.relative_to(ROOT).parts
    if parts[0] == "src" and len(parts) > 2:
        return parts[1]
    if parts[0] == "src":
        return "src"
    if parts[:2] == ("include", "morvel"):
        return "include/morvel"
    if parts[:2] == ("apps", "morvel"):
        return "apps/morvel"
    if parts[:2] == ("python", "src"):
        return "python/src"
    return None


def SourceFiles():
    for folder in ("src", "include/morvel", "apps", "python/src"):
        for path in sorted((ROOT / folder).rglob("*")):
            if path.is_file() and path.suffix in SOURCES:
                yield path


def Target(including, name):
    """The layer of an included name, or None for a header from outside the project."""
    if name.startswith("morvel/"):
        return "include/morvel"
    beside = including.parent / name
    if beside.is_file():
        return LayerOf(beside)
    first = name.split("/")[0]
    if "/" in name and (ROOT / "src" / first).is_dir():
        return first
    return None


def Edges():
    """{(from, to): [files]} over every project #include, a layer's includes of itself left out."""
    edges = defaultdict(list)
    for path in SourceFiles():
        source = LayerOf(path)
        for name in INCLUDE.findall(path.read_text(errors="replace")):
            target = Target(path, name)
            if target is not None and target != source:
                edges[(source, target)].append(f"{path.relative_to(ROOT)} -> {name}")
    return edges


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--files", action="store_true", help="name the including files")
    parser.add_argument("--headers", action="store_true",
                        help="for every public header, the layers that include it")
    options = parser.parse_args()
    edges = Edges()
    for (source, target), files in sorted(edges.items()):
        print(f"{source} -> {target}")
        if options.files:
            for line in files:
                print(f"    {line}")
    if options.headers:
        users = defaultdict(set)
        for (source, _), files in edges.items():
            for line in files:
                name = line.split(" -> ")[1]
                if name.startswith("morvel/"):
                    users[name].add(source)
        print()
        for header in sorted((ROOT / "include" / "morvel").glob("*.h")):
            name = f"morvel/{header.name}"
            print(f"{name}: {', '.join(sorted(users[name])) or '(no layer)'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
