# make run   - install what is missing, build the program optimised, start it on the demo cloud
#              (keeps the demo's library and cloud in build-run/demo/; RESET=1 deletes them first)
# make run-fresh - the same, deleting build-run/demo/ first (it says so)
# make test  - install what is missing, build, run every test
# make bench - build the benchmarks and run them (BENCH=regex picks some by name)
# make asan  - every test under AddressSanitizer and UndefinedBehaviorSanitizer
# make tsan  - the tests of the folders with threads under ThreadSanitizer
# make format       - format every C++ file with .clang-format
# make check-format - name the C++ files changed since main that .clang-format would change
BUILD_DIR ?= build
RUN_DIR ?= build-run
ASAN_DIR ?= build-asan
TSAN_DIR ?= build-tsan
JOBS ?= $(shell nproc)
BENCH ?=
BENCH_ARGS ?=
# check-format compares with this commit (default: where the branch left main)
BASE ?=

# A fresh clone in another folder (CI, a second work tree) reuses the cache.
export CCACHE_BASEDIR := $(CURDIR)
# The sanitizers' option files find their suppressions through this.
export NIVRA_SANITIZERS := $(CURDIR)/scripts/sanitizers
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime

.PHONY: all deps configure build test bench asan tsan run run-fresh clean format check-format

all: build

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

bench: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target benchmarks
	bash scripts/run-benchmarks.sh $(BUILD_DIR) '$(BENCH)' $(BENCH_ARGS)

# Each in a build folder of its own; a report ends the test that made it.
# scripts/sanitizers/ holds the options and the suppressions, each with its
# reason.
asan: deps
	cmake -S . -B $(ASAN_DIR) -G Ninja -DNIVRA_SANITIZE=address -DNIVRA_BUILD_BENCH=OFF
	cmake --build $(ASAN_DIR) -j $(JOBS)
	cd $(ASAN_DIR) && . $(CURDIR)/scripts/sanitizers/asan.env && ctest --output-on-failure -j $(JOBS)

TSAN_TESTS := core_tests sqlite_support_tests platform_tests richview_tests library_tests service_tests sync_tests local_service_host
tsan: deps
	cmake -S . -B $(TSAN_DIR) -G Ninja -DNIVRA_SANITIZE=thread -DNIVRA_BUILD_BENCH=OFF
	cmake --build $(TSAN_DIR) -j $(JOBS) --target $(TSAN_TESTS)
	cd $(TSAN_DIR) && . $(CURDIR)/scripts/sanitizers/tsan.env && \
	  ctest --output-on-failure -j $(JOBS) -R '^(core|sqlite_support|platform|richview|library|service|sync)_tests\.|^service_mcp_'

# The program against the demo cloud, with its data under build-run/demo/,
# kept from one run to the next (the cloud's state with it). The program a
# user runs is optimised and without assert(), in a build folder of its own:
# the tests' build keeps its flags and its cache entries.
RESET ?=
run: deps
	cmake -S . -B $(RUN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(RUN_DIR) -j $(JOBS) --target nivra demo_cloud
	bash scripts/run-demo.sh $(if $(filter 1 yes true,$(RESET)),--fresh) $(RUN_DIR)

# Afresh: build-run/demo/ is deleted (the script names it first).
run-fresh:
	$(MAKE) run RESET=1

format: deps
	git ls-files -z '*.cpp' '*.h' | xargs -0 -n 50 -P $(JOBS) clang-format -i

check-format: deps
	bash scripts/check-format.sh $(BASE)

clean:
	rm -rf $(BUILD_DIR) $(RUN_DIR) $(ASAN_DIR) $(TSAN_DIR)
