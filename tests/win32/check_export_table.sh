#!/bin/sh
# Checks Morvel.dll's export and import tables as objdump reads them, without running it, so
# that both widths are checked on every machine.
#
#   check_export_table.sh OBJDUMP DLL FORMAT    (FORMAT: pei-i386 or pei-x86-64)
set -eu
objdump=$1
dll=$2
format=$3
dump=$("$objdump" -p "$dll")
failed=0
expect() {
  if [ "$2" != "$3" ]; then
    printf '%s: %s\n  expected: %s\n  found:    %s\n' "$dll" "$1" "$3" "$2"
    failed=1
  fi
}
# The value after a label of the export directory ("Ordinal Base 1" gives 1).
field() { printf '%s\n' "$dump" | sed -n "s/^[[:space:]]*$1[[:space:]]*//p" | head -n 1; }
one_line() { tr -s ' \t\n' ' ' | sed 's/^ //; s/ $//'; }

expect "file format" "$(printf '%s\n' "$dump" | sed -n 's/.*file format //p' | head -n 1)" "$format"
expect "module name" "$(field 'Name' | awk '{print $2}')" "Morvel.dll"
expect "ordinal base" "$(field 'Ordinal Base')" "1"
expect "exported functions" "$(field 'Export Address Table')" "00000004"
expect "exported names" "$(field '\[Name Pointer\/Ordinal\] Table')" "00000004"
# Names in byte order, each with its ordinal less the base: Pforez 3, Plugs 2, PlugsPict 1, forez 4.
expect "name table" \
  "$(printf '%s\n' "$dump" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed 1d | one_line)" \
  "[ 2] Pforez [ 1] Plugs [ 0] PlugsPict [ 3] forez"
# libgcc and libstdc++ are linked in: a host machine has nothing but Windows itself.
expect "imported modules" \
  "$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p' | LC_ALL=C sort | one_line)" \
  "KERNEL32.dll OLEAUT32.dll msvcrt.dll"
exit "$failed"
