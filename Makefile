# The two commands of the README: `make demo` and `make test`. Both install what they need.
.PHONY: deps python-deps build demo test test-release test-tidy test-asan test-tsan test-fuzz test-windows test-python dll python wheel clean

# Everything every target below needs.
deps:
	scripts/install-deps.sh

build:
	scripts/install-deps.sh demo test
	cmake --preset release -G Ninja -DMORVEL_BUILD_TESTS=ON
	cmake --build --preset release

# A migration case through the morvel command (A + B <=> C): a short summary, the traces as
# CSV and a plot of them. Installs and builds only what the command needs.
demo:
	scripts/install-deps.sh demo
	cmake --preset release -G Ninja -DMORVEL_BUILD_TESTS=OFF
	cmake --build --preset release --target morvel_cli
	mkdir -p build/demo
	build/release/apps/morvel/morvel migration examples/binding.json --summary \
	  --format csv --output build/demo/binding.csv --plot build/demo/binding.png
	@echo "Traces: build/demo/binding.csv  Plot: build/demo/binding.png"

test: test-release test-tidy test-asan test-tsan test-fuzz test-windows test-python

test-release: build
	ctest --preset release

# clang-tidy with the checks of .clang-tidy over the sources of src/ and apps/; a finding fails.
test-tidy:
	scripts/install-deps.sh demo test fuzz
	cmake --preset tidy -G Ninja
	scripts/tidy.sh build/tidy

# The whole suite again under AddressSanitizer (with LeakSanitizer) and UndefinedBehaviorSanitizer.
test-asan:
	scripts/install-deps.sh demo test
	cmake --preset asan -G Ninja
	cmake --build --preset asan
	ctest --preset asan

# Calls from several threads at once under ThreadSanitizer.
test-tsan:
	scripts/install-deps.sh demo test
	cmake --preset tsan -G Ninja
	cmake --build --preset tsan
	ctest --preset tsan

# Every libFuzzer target for a bounded time (MORVEL_FUZZ_SECONDS, 60 by default).
test-fuzz:
	scripts/install-deps.sh demo fuzz
	cmake --preset fuzz -G Ninja
	cmake --build --preset fuzz
	ctest --preset fuzz

# Both widths of Morvel.dll, cross-compiled with mingw-w64 from the same sources:
# build/windows/src/Morvel.dll (32-bit) and build/windows64/src/Morvel.dll (64-bit).
dll:
	scripts/install-deps.sh demo windows
	cmake --preset windows -G Ninja
	cmake --build --preset windows --target morvel
	cmake --preset windows64 -G Ninja
	cmake --build --preset windows64 --target morvel

# Both DLLs: export tables checked with objdump, then each under Wine's loader of its width in a
# prefix of its own inside its build folder, compared with the Linux library. A machine that
# runs no 32-bit programs skips the 32-bit Wine tests, and the last line says so.
test-windows:
	scripts/install-deps.sh demo test windows
	cmake --preset windows64 -G Ninja
	cmake --build --preset windows64
	ctest --preset windows64
	cmake --preset windows -G Ninja
	cmake --build --preset windows
	ctest --preset windows
	@tests/win32/run_under_wine.sh 32 "$$(sed -n 's/^MORVEL_WINE_LOADER:FILEPATH=//p' \
	  build/windows/CMakeCache.txt)" || [ $$? -eq 77 ]

# The Python package, in a virtual environment of Debian's own interpreter that sees Debian's
# numpy, matplotlib and pytest; installed without build isolation, since PyPI is out of reach.
SYSTEM_PYTHON := /usr/bin/python3
VENV := build/python
PIP_OFFLINE := --no-build-isolation --no-index --no-deps

# Only what the package needs: the library's build (demo) and the Python purpose.
python-deps:
	scripts/install-deps.sh demo python

$(VENV)/bin/python: | python-deps
	$(SYSTEM_PYTHON) -m venv --system-site-packages $(VENV)

python: python-deps $(VENV)/bin/python
	$(VENV)/bin/python -m pip install --quiet $(PIP_OFFLINE) ./python
	@echo 'morvel is installed in $(VENV). Try:'
	@echo '  $(VENV)/bin/python -c "import morvel; print(morvel.__version__)"'
	@echo '  $(VENV)/bin/python examples/python/binding.py'

# A wheel of the package in build/wheel.
wheel: python-deps $(VENV)/bin/python
	$(VENV)/bin/python -m pip wheel --quiet $(PIP_OFFLINE) --wheel-dir build/wheel ./python
	@ls build/wheel/*.whl

# The pytest suite; it compares results with the command of the release build.
test-python: build python
	MORVEL_COMMAND=build/release/apps/morvel/morvel $(VENV)/bin/python -m pytest -q python/tests

clean:
	rm -rf build
