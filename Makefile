# Thin front for the CMake build. `make setup` installs what a fresh machine
# lacks; `make test` and `make demo` set up and build first. `make build`
# and `make demo` build the module only; `make test` also builds the test
# programs, `make bench` the benchmark drivers.
BUILD ?= build
JOBS ?= $(shell nproc)
# Options handed to CMake when it configures $(BUILD), kept in its cache
# until given again: make build CMAKE_ARGS="-DCMAKE_BUILD_TYPE=Release".
CMAKE_ARGS ?=
# Warnings are errors in the project's own test command (and so in CI), not
# in a user's `make build`; WERROR=ON or OFF given to make decides either.
WERROR ?=
test: WERROR = ON
REPO ?= .
# Handed to the demo through the environment, so that a path with spaces or
# quotes reaches it as one argument, and as written: $(value) takes REPO's
# text without expanding a "$" in it, and a simply expanded variable is
# exported without expanding it again.
HOLVEK_DEMO_REPO := $(value REPO)
export HOLVEK_DEMO_REPO
# make would export a REPO given on its command line, expanded.
unexport REPO
PYTHON = $(shell tools/python-path.sh)

.PHONY: setup configure build test demo bench shell clean

setup:
	tools/setup.sh

# python-path.sh refuses an interpreter other than 3.13 with its own message;
# CMake never starts without one. CXXFLAGS and CFLAGS, given to make or in
# the environment, reach the compiler at every configure (CMake itself reads
# them only when it first configures a build folder).
configure: setup
	python=$$(tools/python-path.sh) && \
	cmake -S . -B $(BUILD) -G Ninja -DHOLVEK_DEPS=$$(tools/deps-dir.sh native) \
	      -DPython_EXECUTABLE="$$python" \
	      $(if $(WERROR),-DHOLVEK_WERROR=$(WERROR)) \
	      $(if $(CXXFLAGS),-DCMAKE_CXX_FLAGS="$(CXXFLAGS)") \
	      $(if $(CFLAGS),-DCMAKE_C_FLAGS="$(CFLAGS)") \
	      $(CMAKE_ARGS) >/dev/null

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cmake --build $(BUILD) -j $(JOBS) --target holvek_tests
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: build
	PYTHONPATH=$(BUILD)/python $(PYTHON) -P tools/demo.py -- "$$HOLVEK_DEMO_REPO"

# An interpreter with the built package importable (the README's tour).
shell: build
	PYTHONPATH=$(BUILD)/python $(PYTHON) -P

bench: build
	cmake --build $(BUILD) -j $(JOBS) --target holvek_bench
	PYTHONPATH=$(BUILD)/python:bench $(PYTHON) -P bench/run.py

clean:
	rm -rf $(BUILD)
