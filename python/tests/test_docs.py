"""The commands and programs of README.md and docs/ that are tagged `run`, run as a reader would
run them: from a scratch folder that sees the checkout's examples/ and build/, with the morvel
command on the path. How blocks are tagged: docs/developer/testing.md."""

import os
import subprocess
import sys

import pytest

from conftest import PROJECT_ROOT

sys.path.insert(0, str(PROJECT_ROOT / "tests" / "docs"))
import check_docs  # noqa: E402


def _run_blocks():
    blocks = []
    for path in check_docs.DocFiles(PROJECT_ROOT):
        blocks += [block for block in check_docs.Blocks(path)[0] if block.mode == "run"]
    return blocks


RUN_BLOCKS = _run_blocks()


@pytest.fixture
def reader(tmp_path, command):
    """The folder and environment a reader of the docs runs their examples in."""
    for name in ("examples", "build"):
        (tmp_path / name).symlink_to(PROJECT_ROOT / name, target_is_directory=True)
    environment = dict(os.environ, MPLBACKEND="Agg",
                       PATH=f"{command.path.parent}{os.pathsep}{os.environ['PATH']}")
    return tmp_path, environment


def _console_steps(text):
    """[(command, [expected lines])] of a console block: `$ ` lines and the output after each."""
    steps = []
    for line in text.splitlines():
        if line.startswith("$ "):
            steps.append((line[2:], []))
        elif steps and line.strip() not in ("", "..."):
            steps[-1][1].append(line.rstrip())
    return steps


def test_the_docs_have_blocks_to_run():
    assert {block.language for block in RUN_BLOCKS} >= {"sh", "console", "python"}


@pytest.mark.parametrize("block", RUN_BLOCKS, ids=[b.Where(PROJECT_ROOT) for b in RUN_BLOCKS])
def test_block_runs_as_shown(block, reader):
    folder, environment = reader
    if block.language == "python":
        # -c rather than a script file: the workers of a sweep's cluster import a script's main
        # module, and a block is shown without a main guard.
        argv = [sys.executable, "-c", block.text]
        done = subprocess.run(argv, cwd=folder, env=environment, capture_output=True, text=True)
        assert done.returncode == 0, done.stderr
    elif block.language in ("sh", "bash"):
        done = subprocess.run(["bash", "-e", "-c", block.text], cwd=folder, env=environment,
                              capture_output=True, text=True)
        assert done.returncode == 0, done.stderr
    else:
        steps = _console_steps(block.text)
        assert steps, "a console block without a `$ ` command"
        for command_line, expected in steps:
            done = subprocess.run(["bash", "-c", command_line], cwd=folder, env=environment,
                                  capture_output=True, text=True)
            assert done.returncode == 0, done.stderr
            printed = {line.rstrip() for line in (done.stdout + done.stderr).splitlines()}
            missing = [line for line in expected if line not in printed]
            assert not missing, (f"{command_line} no longer prints these lines:\n"
                                 + "\n".join(missing) + "\n\nIt prints:\n" + done.stdout
                                 + done.stderr)
