# make run   - install what is missing, build, start the program on the demo cloud
# make test  - install what is missing, build, run every test
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

# A fresh clone in another folder (CI, a second work tree) reuses the cache.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime

.PHONY: all deps configure build test run clean

all: build

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The program against the demo cloud, with its data under build/demo/.
run: build
	bash scripts/run-demo.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)
