#!/bin/sh
# Runs a Windows program under Wine in the prefix named by WINEPREFIX, creating the prefix on
# first use, so that nothing depends on the home directory.
set -eu
: "${WINEPREFIX:?WINEPREFIX names the Wine prefix to use}"
export WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
# Tests that start together create the prefix once.
exec 9>"$WINEPREFIX/.creating"
flock 9
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  # No Mono or Gecko installers: the tests need neither.
  WINEDLLOVERRIDES="mscoree,mshtml=" wineboot --init >/dev/null 2>&1
  wineserver --wait
fi
flock -u 9
exec 9>&-
exec wine "$@"
