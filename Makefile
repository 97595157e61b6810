# Thin front for the CMake build. `make setup` installs what a fresh machine
# lacks; `make test` and `make demo` set up and build first.
BUILD ?= build
JOBS ?= $(shell nproc)
REPO ?= .
PYTHON = $(shell tools/python-path.sh)

.PHONY: setup configure build test demo bench shell clean

setup:
	tools/setup.sh

configure: setup
	cmake -S . -B $(BUILD) -G Ninja -DHOLVEK_DEPS=$$(tools/deps-dir.sh native) \
	      -DPython_EXECUTABLE=$$(tools/python-path.sh) >/dev/null

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: build
	PYTHONPATH=$(BUILD)/python $(PYTHON) -P tools/demo.py $(REPO)

# An interpreter with the built package importable (the README's tour).
shell: build
	PYTHONPATH=$(BUILD)/python $(PYTHON) -P

bench: build
	PYTHONPATH=$(BUILD)/python:bench $(PYTHON) -P bench/run.py

clean:
	rm -rf $(BUILD)
