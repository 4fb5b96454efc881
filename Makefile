# The two front doors: `make run` and `make test`.
JOBS ?= $(shell nproc)
# Many tests wait on servers, second copies and timers: twice as many suite shards as cores keep
# the cores busy.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) * 2 )))
# Compiler-cache hits across clones of the repository in other folders.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
# Each target's sources compile in batches (a unity build): most of a file's compile is spent in the
# headers it shares with its neighbours, so a clean build takes a third of the time.
CMAKE_COMMON = -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_UNITY_BUILD=ON
# Line tables are all that a sanitizer report or a backtrace needs, at a fraction of the compile and
# link time of full debug information; `make test DEBUG_INFO=-g` gives the full one for a debugger.
DEBUG_INFO ?= -g1

.PHONY: all deps run build test test-build tsan bench clean

all: build

deps:
	@bash scripts/install-deps

build: deps
	cmake -S . -B build/run $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 $(DEBUG_INFO) -DNDEBUG" -DQV_BUILD_TESTS=OFF
	cmake --build build/run -j $(JOBS) --target qv_program

run: build
	./build/run/bin/quorvane $(ARGS)

# Every test, under AddressSanitizer and UndefinedBehaviorSanitizer.
test: test-build
	cd build/test && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(TEST_JOBS) --timeout 600

# The suites built, not run.
test-build: deps
	cmake -S . -B build/test $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="$(DEBUG_INFO) -O1" -DQV_SANITIZE=address -DQV_BUILD_BENCH=OFF
	cmake --build build/test -j $(JOBS)

# The thread and event-store tests under ThreadSanitizer. Warnings are not errors here: GCC's object-size checks
# misfire on instrumented code, and `make test` holds the tree to -Werror anyway.
tsan: deps
	cmake -S . -B build/tsan $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="$(DEBUG_INFO) -O1" -DQV_SANITIZE=thread -DQV_WERROR=OFF -DQV_BUILD_BENCH=OFF
	cmake --build build/tsan -j $(JOBS)
	cd build/tsan && QT_QPA_PLATFORM=offscreen TSAN_OPTIONS="halt_on_error=1 suppressions=$(CURDIR)/tests/tsan.supp" ctest --output-on-failure -j $(JOBS)

# The benchmarks, optimised, beside the program.
bench: build
	cmake --build build/run -j $(JOBS) --target qv_benchmarks
	@for b in build/run/bin/bench_*; do echo "== $$b"; $$b; done

clean:
	rm -rf build
