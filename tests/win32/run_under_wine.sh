#!/bin/sh
# Runs a Windows program under Wine's own 32- or 64-bit loader, called directly (the `wine`
# script would try the 32-bit loader first), in the prefix named by WINEPREFIX, creating the
# prefix on first use, so that nothing depends on the home directory.
#
#   run_under_wine.sh 32|64 LOADER [PROGRAM ARGUMENTS...]
#
# Without a program it only finds out whether the loader starts. Some kernels run no 32-bit
# programs; that is found out by trying, and the 32-bit run then ends with status 77 (skipped).
set -eu
bits=$1
loader=$2
shift 2
if [ ! -x "$loader" ]; then
  echo "$loader is missing: scripts/install-deps.sh installs Wine"
  exit 1
fi
if ! "$loader" --version >/dev/null 2>&1; then
  if [ "$bits" = 32 ]; then
    echo "this machine runs no 32-bit programs: the 32-bit DLL is built and its export table" \
      "checked, its Wine tests are skipped"
    exit 77
  fi
  echo "$loader does not start on this machine"
  exit 1
fi
[ "$#" -gt 0 ] || exit 0

: "${WINEPREFIX:?WINEPREFIX names the Wine prefix to use}"
export WINEDEBUG=-all WINELOADER="$loader"
if [ "$bits" = 32 ]; then export WINEARCH=win32; else export WINEARCH=win64; fi
mkdir -p "$WINEPREFIX"
# Tests that start together create the prefix once.
exec 9>"$WINEPREFIX/.creating"
flock 9
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  # No Mono or Gecko installers: the tests need neither.
  WINEDLLOVERRIDES="mscoree,mshtml=" "$loader" wineboot --init >/dev/null 2>&1
  wineserver --wait
fi
flock -u 9
exec 9>&-
exec "$loader" "$@"
