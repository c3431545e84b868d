#!/usr/bin/env bash
# clang-tidy (with the checks of .clang-tidy) over the project's own sources in src/ and apps/,
# as many files at a time as there are processors (or CMAKE_BUILD_PARALLEL_LEVEL, which the test
# run sets so that its stages share them), from the compilation database of BUILD_DIR. Fails on
# any finding.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/tidy}
python3 -c 'import json, sys; print("\n".join(e["file"] for e in json.load(open(sys.argv[1]))))' \
  "$build/compile_commands.json" | grep -E "^$root/(src|apps)/" | sort -u |
  xargs -P "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" -n 1 clang-tidy -p "$build" --quiet
echo "clang-tidy: no findings in src/ and apps/"
