# The two commands of the README: `make demo` and `make test`. Both install what they need.
.PHONY: deps build demo test test-release test-asan test-tsan test-fuzz test-windows dll clean

deps:
	scripts/install-deps.sh

build: deps
	cmake --preset release -G Ninja
	cmake --build --preset release

# A migration case through the morvel command (A + B <=> C): a short summary, the traces as
# CSV and a plot of them.
demo: build
	mkdir -p build/demo
	build/release/apps/morvel/morvel migration examples/binding.json --summary \
	  --format csv --output build/demo/binding.csv --plot build/demo/binding.png
	@echo "Traces: build/demo/binding.csv  Plot: build/demo/binding.png"

test: test-release test-asan test-tsan test-fuzz test-windows

test-release: build
	ctest --preset release

# The whole suite again under AddressSanitizer (with LeakSanitizer) and UndefinedBehaviorSanitizer.
test-asan: deps
	cmake --preset asan -G Ninja
	cmake --build --preset asan
	ctest --preset asan

# Calls from several threads at once under ThreadSanitizer.
test-tsan: deps
	cmake --preset tsan -G Ninja
	cmake --build --preset tsan
	ctest --preset tsan

# Every libFuzzer target for a bounded time (MORVEL_FUZZ_SECONDS, 60 by default).
test-fuzz: deps
	cmake --preset fuzz -G Ninja
	cmake --build --preset fuzz
	ctest --preset fuzz

# Both widths of Morvel.dll, cross-compiled with mingw-w64 from the same sources:
# build/windows/src/Morvel.dll (32-bit) and build/windows64/src/Morvel.dll (64-bit).
dll: deps
	cmake --preset windows -G Ninja
	cmake --build --preset windows --target morvel
	cmake --preset windows64 -G Ninja
	cmake --build --preset windows64 --target morvel

# Both DLLs: export tables checked with objdump, then each under Wine's loader of its width in a
# prefix of its own inside its build folder, compared with the Linux library. A machine that
# runs no 32-bit programs skips the 32-bit Wine tests, and the last line says so.
test-windows: deps
	cmake --preset windows64 -G Ninja
	cmake --build --preset windows64
	ctest --preset windows64
	cmake --preset windows -G Ninja
	cmake --build --preset windows
	ctest --preset windows
	@tests/win32/run_under_wine.sh 32 "$$(sed -n 's/^MORVEL_WINE_LOADER:FILEPATH=//p' \
	  build/windows/CMakeCache.txt)" || [ $$? -eq 77 ]

clean:
	rm -rf build
