#!/usr/bin/env bash
# clang-tidy (with the checks of .clang-tidy) over the project's own sources in src/ and apps/,
# as many units at a time as there are processors (or CMAKE_BUILD_PARALLEL_LEVEL, which the test
# run sets so that its stages share them), from the compilation database of BUILD_DIR. Fails on
# any finding. The tidy preset builds a target's files as unity units (up to eight sources each):
# a unit's headers are parsed once, not once per source, and checks that follow calls
# (bugprone-exception-escape) see the unit's functions across its files.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/tidy}" && pwd)
python3 -c 'import json, sys; print("\n".join(e["file"] for e in json.load(open(sys.argv[1]))))' \
  "$build/compile_commands.json" | grep -E "^($root/(src|apps)/|$build/(src|apps)/.*/Unity/)" |
  sort -u |
  xargs -P "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" -n 1 clang-tidy -p "$build" --quiet \
    --checks=-bugprone-suspicious-include
# The units include sources by design, so bugprone-suspicious-include is off above; what it
# finds in a source of ours, this finds.
if grep -nE '^\s*#\s*include\s*[<"][^>"]*\.(c|cc|cpp|cxx)[>"]' -r "$root/src" "$root/apps" \
  --include='*.cpp' --include='*.h' --include='*.cc'; then
  echo "clang-tidy: a source includes a source file (above)" >&2
  exit 1
fi
echo "clang-tidy: no findings in src/ and apps/"
