#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages that morvel needs for the given purposes and that
# this machine lacks. Safe to run again: it does nothing when everything is there.
#
#   scripts/install-deps.sh [demo] [test] [fuzz] [windows] [python] [browser]    (none: all)
#
#   demo     building the library and the command, and plotting (make demo)
#   test     the test suites, benchmarks and clang-tidy, on top of demo
#   fuzz     the libFuzzer targets (clang)
#   windows  cross-compiling both DLLs and running their tests under Wine
#   python   the Python package and its tests
#   browser  the tests of the web page in headless Chromium
set -euo pipefail

demo=(cmake ninja-build g++ make git pkg-config
  nlohmann-json3-dev libcli11-dev libplplot-dev plplot-driver-cairo libceres-dev
  libsundials-dev libcpp-httplib-dev libudunits2-dev)
test=(libgtest-dev libgmock-dev libbenchmark-dev python3 clang-tidy)
fuzz=(clang libclang-rt-dev)
windows=(g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  wine wine64 wine32:i386)
python=(python3-venv python3-dev python3-pip python3-setuptools python3-wheel pybind11-dev
  python3-pybind11 python3-numpy python3-matplotlib python3-pytest python3-distributed
  python3-pandas python3-nbclient python3-nbformat python3-ipykernel mypy python3-lmfit)
browser=(chromium chromium-driver python3-selenium)

purposes=("$@")
if [ "${#purposes[@]}" -eq 0 ]; then purposes=(demo test fuzz windows python browser); fi
packages=("${demo[@]}")
for purpose in "${purposes[@]}"; do
  case "$purpose" in
    demo) ;;
    test) packages+=("${test[@]}") ;;
    fuzz) packages+=("${fuzz[@]}") ;;
    windows) packages+=("${windows[@]}") ;;
    python) packages+=("${python[@]}") ;;
    browser) packages+=("${browser[@]}") ;;
    *) echo "install-deps.sh: unknown purpose '$purpose' (demo, test, fuzz, windows, python, browser)" >&2
       exit 2 ;;
  esac
done

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  # The tests of the 32-bit DLL run under 32-bit Wine, an i386 package (installed also where the
  # kernel runs no 32-bit programs: the tests find that out and are skipped there).
  if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo_cmd[@]}" dpkg --add-architecture i386
  fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
