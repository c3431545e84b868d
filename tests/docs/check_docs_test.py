#!/usr/bin/env python3
"""The checks of the docs find what they are for: a small tree per case, each with one fault
(or none)."""

import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import check_docs  # noqa: E402

FENCE = "```"


def Tree(directory, readme, files=None):
    root = Path(directory)
    (root / "docs").mkdir()
    (root / "README.md").write_text(readme)
    for name, text in (files or {}).items():
        (root / name).parent.mkdir(parents=True, exist_ok=True)
        (root / name).write_text(text)
    return root


class CodeBlocks(unittest.TestCase):
    # (what, README text, files, the problem expected, or None)
    CASES = [
        ("a command that is run", f"{FENCE}sh run\nmorvel --version\n{FENCE}\n", {}, None),
        ("an untagged command", f"{FENCE}sh\nmorvel --version\n{FENCE}\n", {}, "needs `run`"),
        ("a block without a language", f"{FENCE}\nmake test\n{FENCE}\n", {}, "without a language"),
        ("a reason left out", f"{FENCE}sh not-run:\nmake test\n{FENCE}\n", {}, "needs a reason"),
        ("a reason given", f"{FENCE}sh not-run: builds\nmake test\n{FENCE}\n", {}, None),
        ("a tag misspelt", f"{FENCE}sh runs\nmake test\n{FENCE}\n", {}, "unknown tag"),
        ("a C program run in place", f"{FENCE}c run\nint main(void) {{}}\n{FENCE}\n", {},
         "cannot be run here"),
        ("the example as it stands", f"{FENCE}c file=examples/a.c\nint main(void) {{}}\n{FENCE}\n",
         {"examples/a.c": "int main(void) {}\n"}, None),
        ("an example that changed", f"{FENCE}c file=examples/a.c\nint main(void) {{}}\n{FENCE}\n",
         {"examples/a.c": "int main(void) { return 1; }\n"}, "not examples/a.c as it stands"),
        ("an example that is gone", f"{FENCE}c file=examples/b.c\nint x;\n{FENCE}\n", {},
         "does not exist"),
        ("invalid JSON", f'{FENCE}json\n{{"steps": 2,}}\n{FENCE}\n', {}, "invalid JSON"),
        ("a JSON file laid out anew", f'{FENCE}json file=examples/a.json\n{{"a": [1, 2]}}\n{FENCE}\n',
         {"examples/a.json": '{\n  "a": [1,\n        2]\n}\n'}, None),
        ("a JSON file that changed", f'{FENCE}json file=examples/a.json\n{{"a": [1, 2]}}\n{FENCE}\n',
         {"examples/a.json": '{"a": [1, 3]}\n'}, "not examples/a.json as it stands"),
        ("a JSON fragment said to be one", f'{FENCE}json not-run: a fragment\n"solver": {{}},\n{FENCE}\n',
         {}, None),
        ("a JSON fragment without a reason", f'{FENCE}json not-run:\n"solver": {{}},\n{FENCE}\n',
         {}, "needs a reason"),
        ("valid JSON", f'{FENCE}json\n{{"steps": 2}}\n{FENCE}\n', {}, None),
        ("a block never closed", f"{FENCE}text\nmorvel\n", {}, "never closed"),
        ("a VBA block", f"{FENCE}vb\nSub A()\nEnd Sub\n{FENCE}\n", {}, "needs `run`"),
    ]

    def test_cases(self):
        for what, readme, files, expected in self.CASES:
            with self.subTest(what), tempfile.TemporaryDirectory() as directory:
                problems = check_docs.CheckBlocks(Tree(directory, readme, files))
                if expected is None:
                    self.assertEqual(problems, [])
                else:
                    self.assertEqual(len(problems), 1, problems)
                    self.assertIn(expected, problems[0])
                    self.assertTrue(problems[0].startswith("README.md:1: "), problems[0])

    def test_blocks_in_docs_are_read_too(self):
        with tempfile.TemporaryDirectory() as directory:
            root = Tree(directory, "", {"docs/guide/a.md": f"Text\n\n{FENCE}python\nx = 1\n{FENCE}\n"})
            self.assertEqual(len(check_docs.CheckBlocks(root)), 1)


class Architecture(unittest.TestCase):
    def test_a_missing_layer_or_header_is_named(self):
        with tempfile.TemporaryDirectory() as directory:
            root = Tree(directory, "", {"src/common/a.cpp": "", "src/fit/b.cpp": "",
                                        "include/morvel/run.h": "", "include/morvel/fit.h": "",
                                        "docs/architecture.md": "src/common/ and morvel/run.h\n"})
            self.assertEqual(check_docs.CheckArchitecture(root), [
                "docs/architecture.md does not name the layer folder src/fit/",
                "docs/architecture.md does not name the public header morvel/fit.h"])


if __name__ == "__main__":
    unittest.main()
