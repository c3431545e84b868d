# The two commands of the README: `make demo` and `make test`. Both install what they need.
.PHONY: deps build demo test test-release test-asan test-tsan test-fuzz test-windows dll clean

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

test: test-release test-asan test-tsan test-fuzz test-windows

test-release: build
	ctest --preset release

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

# The 32-bit Morvel.dll, cross-compiled with mingw-w64: build/windows/src/Morvel.dll.
dll:
	scripts/install-deps.sh demo windows
	cmake --preset windows -G Ninja
	cmake --build --preset windows --target morvel

# The DLL under Wine, in a prefix of its own inside build/windows, compared with the Linux library.
test-windows:
	scripts/install-deps.sh demo test windows
	cmake --preset windows -G Ninja
	cmake --build --preset windows
	ctest --preset windows

clean:
	rm -rf build
