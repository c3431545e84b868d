# The two commands of the README: `make demo` and `make test`. Both install what they need.
.PHONY: deps build-deps python-deps build demo test test-release test-tidy test-asan test-tsan test-fuzz test-windows \
  test-windows32 test-windows64 test-python test-browser dll python wheel clean

# The stages of `make test`. They run side by side, each into its own log under build/logs
# (scripts/test-stages.sh); those of the second list start once the release build is done and
# use it. A new stage is a `test-NAME` target below and its name in one of the lists.
STAGES_ALONE := tidy asan tsan fuzz
STAGES_ON_RELEASE := release python windows64 windows32 browser

# Debian's interpreter, whose packages apt-get installs: the first python3 on PATH that imports
# numpy (another python3 may come first). Found once, when first used, after deps has run.
PYTHON = $(eval PYTHON := $(shell for p in $$(which -a python3); do \
  "$$p" -c 'import numpy' 2>/dev/null && { echo "$$p"; break; }; done))$(PYTHON)

# Everything every target below needs.
deps:
	scripts/install-deps.sh

# The release build: the library, the command, the tests and the Python extension, which
# test-python and the Windows reference records use as they are.
# (What the build needs is installed by a target of its own: make expands a recipe, $(PYTHON)
# included, before running its first line.)
build-deps:
	scripts/install-deps.sh demo test python

build: build-deps
	cmake --preset release -G Ninja -DMORVEL_BUILD_TESTS=ON -DMORVEL_BUILD_PYTHON=ON \
	  -DPython_EXECUTABLE=$(PYTHON)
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

# Every stage, side by side; the closing lines are the stages' results and a failing stage's log.
test:
	scripts/install-deps.sh
	scripts/test-stages.sh "$(STAGES_ALONE)" "$(STAGES_ON_RELEASE)"

# Each stage alone. Under scripts/test-stages.sh, MORVEL_RELEASE_BUILT says that the release
# build is done, so that the stages using it do not configure it again at the same time.
RELEASE_BUILD = $(if $(MORVEL_RELEASE_BUILT),,build)

test-release: $(RELEASE_BUILD)
	ctest --preset release --parallel $$(nproc)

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
	ctest --preset asan --parallel $$(nproc)

# Calls from several threads at once under ThreadSanitizer.
test-tsan:
	scripts/install-deps.sh demo test
	cmake --preset tsan -G Ninja
	cmake --build --preset tsan
	ctest --preset tsan

# Every libFuzzer target for a bounded time (MORVEL_FUZZ_SECONDS, 60 by default), all at once.
test-fuzz:
	scripts/install-deps.sh demo fuzz
	cmake --preset fuzz -G Ninja
	cmake --build --preset fuzz
	ctest --preset fuzz --parallel 16

# Both widths of Morvel.dll, cross-compiled with mingw-w64 from the same sources:
# build/windows/src/Morvel.dll (32-bit) and build/windows64/src/Morvel.dll (64-bit).
dll:
	scripts/install-deps.sh demo windows
	cmake --preset windows -G Ninja
	cmake --build --preset windows --target morvel
	cmake --preset windows64 -G Ninja
	cmake --build --preset windows64 --target morvel

# Both DLLs: export tables checked with objdump, then each under Wine's loader of its width in a
# prefix of its own inside its build folder, compared with the records of the release build's
# Linux library. A machine that runs no 32-bit programs builds only the 32-bit DLL and checks its
# export table (its test host could not run), and the last line says so.
test-windows: test-windows64 test-windows32

test-windows64: $(RELEASE_BUILD)
	scripts/install-deps.sh demo test windows
	cmake --preset windows64 -G Ninja
	cmake --build --preset windows64
	ctest --preset windows64

WINE32_LOADER = $$(sed -n 's/^MORVEL_WINE_LOADER:FILEPATH=//p' build/windows/CMakeCache.txt)

test-windows32: $(RELEASE_BUILD)
	scripts/install-deps.sh demo test windows
	cmake --preset windows -G Ninja
	if tests/win32/run_under_wine.sh 32 "$(WINE32_LOADER)" >/dev/null; then \
	  cmake --build --preset windows && ctest --preset windows; \
	else \
	  cmake --build --preset windows --target morvel && ctest --preset windows -R export_table; \
	fi
	@tests/win32/run_under_wine.sh 32 "$(WINE32_LOADER)" || [ $$? -eq 77 ]

# The Python package, in a virtual environment of Debian's own interpreter that sees Debian's
# numpy, matplotlib and pytest; installed without build isolation, since PyPI is out of reach.
VENV := build/python
PIP_OFFLINE := --no-build-isolation --no-index --no-deps
# A release build configured with the extension (by `make build`) gives it, brought up to date;
# without one, setup.py builds the library and the extension alone, so that `make python`
# needs only the packages of the library and of Python (no Wine, mingw or clang).
PACKAGE_FROM_RELEASE = if [ -f build/release/python_package_files.txt ]; then \
  cmake --build build/release --target _morvel && export MORVEL_BUILD_DIR=$(CURDIR)/build/release; fi;

python-deps:
	scripts/install-deps.sh demo python

$(VENV)/bin/python: | python-deps
	$(PYTHON) -m venv --system-site-packages $(VENV)

python: python-deps $(VENV)/bin/python
	$(PACKAGE_FROM_RELEASE) $(VENV)/bin/python -m pip install --quiet $(PIP_OFFLINE) ./python
	@echo 'morvel is installed in $(VENV). Try:'
	@echo '  $(VENV)/bin/python -c "import morvel; print(morvel.__version__)"'
	@echo '  $(VENV)/bin/python examples/python/binding.py'

# A wheel of the package in build/wheel.
wheel: python-deps $(VENV)/bin/python
	$(PACKAGE_FROM_RELEASE) $(VENV)/bin/python -m pip wheel --quiet $(PIP_OFFLINE) \
	  --wheel-dir build/wheel ./python
	@ls build/wheel/*.whl

# The pytest suite; it compares results with the command of the release build.
test-python: $(RELEASE_BUILD) python
	MORVEL_COMMAND=build/release/apps/morvel/morvel $(VENV)/bin/python -m pytest -q python/tests

clean:
	rm -rf build

# The page of `morvel serve` in headless Chromium driven by Selenium, against the release build;
# a failing test leaves a screenshot in build/browser.
test-browser: $(RELEASE_BUILD)
	scripts/install-deps.sh demo browser
	MORVEL_COMMAND=build/release/apps/morvel/morvel MORVEL_EXAMPLES=examples \
	  MORVEL_BROWSER_ARTIFACTS=build/browser PYTHONDONTWRITEBYTECODE=1 \
	  $(PYTHON) -m unittest -v tests/browser/test_page.py
