#!/usr/bin/env python3
"""Checks of the docs that need no build: the code blocks' tags, the example files they show,
their JSON, and that docs/architecture.md names every module.

    check_docs.py blocks ROOT          every fenced block of README.md and docs/ is tagged
    check_docs.py architecture ROOT    the map names every folder of src/ and public header

A fenced block's info string starts with its language. A block that could run (RUNNABLE) also
says how it is checked: `run` (the Python suite runs it, see python/tests/test_docs.py),
`file=PATH` (it is that file of the checkout, word for word; for JSON, the same value) or `not-run: REASON`.
docs/developer/testing.md explains the tags to writers.
"""

import json
import re
import sys
from dataclasses import dataclass
from pathlib import Path

RUNNABLE = {"sh", "bash", "console", "c", "cpp", "python", "vb"}
# Languages whose `run` blocks the Python suite knows how to run.
RUNS = {"sh", "bash", "console", "python"}
FENCE = re.compile(r"^ {0,3}(```+)(.*)$")


@dataclass
class Block:
    path: Path
    line: int  # of the opening fence, from 1
    language: str
    mode: str  # "run", "file", "not-run", "" (none given) or "invalid"
    argument: str  # the file of `file=`, the reason of `not-run:`, the fault of "invalid"
    text: str  # the lines between the fences, each ending in "\n"

    def Where(self, root):
        return f"{self.path.relative_to(root)}:{self.line}"


def DocFiles(root):
    root = Path(root)
    return [root / "README.md"] + sorted((root / "docs").rglob("*.md"))


def ParseInfo(info):
    """(language, mode, argument) of a fence's info string; mode "invalid" carries the fault."""
    info = info.strip()
    language, _, rest = info.partition(" ")
    rest = rest.strip()
    if rest == "":
        return language, "", ""
    if rest == "run":
        return language, "run", ""
    if rest.startswith("file="):
        return language, "file", rest[len("file="):].strip()
    if rest.startswith("not-run:"):
        return language, "not-run", rest[len("not-run:"):].strip()
    return language, "invalid", f"unknown tag {rest!r} (run, file=PATH or not-run: REASON)"


def Blocks(path):
    """The fenced blocks of a Markdown file, and the problems of their fences."""
    blocks, problems = [], []
    lines = Path(path).read_text(encoding="utf-8").splitlines(keepends=True)
    at = 0
    while at < len(lines):
        opening = FENCE.match(lines[at].rstrip("\n"))
        if not opening:
            at += 1
            continue
        fence, info = opening.groups()
        language, mode, argument = ParseInfo(info)
        body, end = [], at + 1
        while end < len(lines) and not lines[end].strip().startswith(fence):
            body.append(lines[end])
            end += 1
        if end == len(lines):
            problems.append((at + 1, "a block that is never closed"))
        blocks.append(Block(Path(path), at + 1, language, mode, argument, "".join(body)))
        at = end + 1
    return blocks, problems


def BlockProblems(root, block):
    """What is wrong with one block's tag, file or JSON."""
    if block.mode == "invalid":
        return [block.argument]
    if block.language == "":
        return ["a block without a language (```text for a synopsis or a picture)"]
    if block.mode == "file":
        shown = Path(root) / block.argument
        if not shown.is_file():
            return [f"file={block.argument} does not exist"]
        if block.language == "json":
            # A JSON block may lay the file out more compactly; its value must be the same.
            try:
                same = json.loads(block.text) == json.loads(shown.read_text(encoding="utf-8"))
            except json.JSONDecodeError as error:
                return [f"invalid JSON: {error}"]
        else:
            same = shown.read_text(encoding="utf-8") == block.text
        return [] if same else [f"the block is not {block.argument} as it stands"]
    if block.language in RUNNABLE:
        if block.mode == "":
            return [f"a {block.language} block needs `run`, `file=PATH` or `not-run: REASON`"]
        if block.mode == "not-run" and not block.argument:
            return ["`not-run:` needs a reason"]
        if block.mode == "run" and block.language not in RUNS:
            return [f"{block.language} blocks cannot be run here: show the file (file=PATH)"]
    elif block.mode == "run":
        return [f"{block.language} blocks are not run"]
    elif block.mode == "not-run" and not block.argument:
        return ["`not-run:` needs a reason"]
    if block.language == "json" and block.mode != "not-run":
        try:
            json.loads(block.text)
        except json.JSONDecodeError as error:
            return [f"invalid JSON: {error}"]
    return []


def CheckBlocks(root):
    problems = []
    for path in DocFiles(root):
        blocks, fences = Blocks(path)
        where = path.relative_to(root)
        problems += [f"{where}:{line}: {problem}" for line, problem in fences]
        for block in blocks:
            problems += [f"{block.Where(root)}: {problem}" for problem in BlockProblems(root, block)]
    return problems


def CheckArchitecture(root):
    """Every folder of src/ (as src/NAME/) and every public header (as morvel/NAME.h) must be
    named in docs/architecture.md."""
    root = Path(root)
    text = (root / "docs" / "architecture.md").read_text(encoding="utf-8")
    problems = []
    for folder in sorted(p for p in (root / "src").rglob("*") if p.is_dir()):
        name = f"{folder.relative_to(root).as_posix()}/"
        if name not in text:
            problems.append(f"docs/architecture.md does not name the layer folder {name}")
    for header in sorted((root / "include" / "morvel").glob("*.h")):
        name = f"morvel/{header.name}"
        if name not in text:
            problems.append(f"docs/architecture.md does not name the public header {name}")
    return problems


def main(argv):
    if len(argv) != 3 or argv[1] not in ("blocks", "architecture"):
        print(__doc__, file=sys.stderr)
        return 2
    root = Path(argv[2])
    problems = CheckBlocks(root) if argv[1] == "blocks" else CheckArchitecture(root)
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print(f"{argv[1]}: no problems")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
