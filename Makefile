# Set-up, demo and tests.  Everything runs in a virtual environment made
# from PYTHON (default python3.8, found through pyenv when not selected).
PYTHON ?= python3.8
PY := $(shell scripts/find-python $(PYTHON))
VENV ?= .venv/$(notdir $(PYTHON))
BIN := $(VENV)/bin
SOURCES := pyproject.toml CMakeLists.txt $(shell find src -type f -not -name '*.pyc')
BUILD_DIR ?= build/$(notdir $(PYTHON))
CPP_TEST_DIR ?= $(BUILD_DIR)-cpp-tests
DEMO_TIME ?= 5

.PHONY: demo test test-python test-cpp bench clean

demo: $(VENV)/.installed
	$(BIN)/quorvel solve grid-6x6 --attacks 2 --time-limit $(DEMO_TIME)

test: test-cpp test-python

test-python: $(VENV)/.installed
	$(BIN)/python -m pytest -q

test-cpp: $(VENV)/.deps
	$(BIN)/cmake -S . -B $(CPP_TEST_DIR) -G Ninja -DCMAKE_MAKE_PROGRAM=$(abspath $(BIN)/ninja) \
	    -DQUORVEL_PYTHON_MODULES=OFF -DQUORVEL_CPP_TESTS=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
	$(BIN)/cmake --build $(CPP_TEST_DIR)
	$(CPP_TEST_DIR)/core_tests

bench: $(VENV)/.installed
	$(BIN)/python bench/bench_vns.py

$(BIN)/python:
	@test -n "$(PY)" || { echo "no interpreter for $(PYTHON)"; exit 1; }
	$(PY) -m venv $(VENV)
	$(BIN)/python -m pip install -q --upgrade "pip==24.0"

$(VENV)/.deps: requirements-dev.txt $(BIN)/python
	$(BIN)/python -m pip install -q -r requirements-dev.txt
	touch $@

$(VENV)/.installed: $(VENV)/.deps $(SOURCES)
	$(BIN)/python -m pip install -q --no-build-isolation --no-deps -Cbuild-dir=$(BUILD_DIR) .
	touch $@

clean:
	rm -rf build .venv
