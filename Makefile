# Set-up, demo and tests.  Everything runs in a virtual environment made
# from PYTHON (default python3.8, found through pyenv when not selected).
# `make test` runs the suite on each of PYTHONS: the oldest and the newest
# supported CPython, or only PYTHON when it is given on the command line.
PYTHON ?= python3.8
ifeq ($(origin PYTHON),command line)
PYTHONS ?= $(PYTHON)
else
PYTHONS ?= python3.8 python3.13
endif
PY := $(shell scripts/find-python $(PYTHON))
VENV ?= .venv/$(notdir $(PYTHON))
BIN := $(VENV)/bin
SOURCES := pyproject.toml CMakeLists.txt $(shell find src -type f -not -name '*.pyc')
BUILD_DIR ?= build/$(notdir $(PYTHON))
CPP_TEST_DIR ?= $(BUILD_DIR)-cpp-tests
DEMO_TIME ?= 5

.PHONY: demo test typecheck test-python test-cpp test-sanitize bench clean

demo: $(VENV)/.installed
	$(BIN)/quorvel solve grid-6x6 --attacks 2 --time-limit $(DEMO_TIME)

# The C++ tests do not depend on the interpreter and run once.
test: test-cpp $(addprefix test-on-,$(PYTHONS))

test-on-%:
	$(MAKE) --no-print-directory PYTHON=$* typecheck test-python

# The stubs against the compiled modules as installed, and the package's own
# sources, so that neither drifts from what the code does.
typecheck: $(VENV)/.installed
	$(BIN)/python -m mypy.stubtest --allowlist stubtest-allowlist.txt quorvel quorvel_tools._native
	$(BIN)/python -m mypy --strict src/quorvel_tools

test-python: $(VENV)/.installed
	$(BIN)/python -m pytest -q

test-cpp: $(VENV)/.deps
	$(BIN)/cmake -S . -B $(CPP_TEST_DIR) -G Ninja -DCMAKE_MAKE_PROGRAM=$(abspath $(BIN)/ninja) \
	    -DQUORVEL_PYTHON_MODULES=OFF -DQUORVEL_CPP_TESTS=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
	$(BIN)/cmake --build $(CPP_TEST_DIR)
	$(CPP_TEST_DIR)/core_tests

# The same tests against a build with AddressSanitizer, UBSan and libstdc++
# assertions, in a venv and build directories of its own.  The interpreter
# itself is not instrumented, so the sanitizer runtimes are preloaded; it
# leaks by design, hence no leak check there (the C++ tests keep it).  An
# impossible allocation must stay a MemoryError, not end the run.
# QUORVEL_SANITIZE tells the tests which build they run against.
SANITIZE_VENV ?= .venv/sanitize-$(notdir $(PYTHON))
SANITIZE_BIN := $(SANITIZE_VENV)/bin
SANITIZE_BUILD_DIR ?= build/sanitize-$(notdir $(PYTHON))
SANITIZE_CPP_TEST_DIR ?= $(SANITIZE_BUILD_DIR)-cpp-tests
SANITIZE_CXX ?= g++
SANITIZE_ENV = LD_PRELOAD="$$($(SANITIZE_CXX) -print-file-name=libasan.so) $$($(SANITIZE_CXX) -print-file-name=libubsan.so)" \
    ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    QUORVEL_SANITIZE=1

# The experiment tests drive Python over the same native calls from many
# Dask and child processes; they run against the plain build only.
SANITIZE_PYTEST_SKIP = --ignore=tests/test_batch.py --ignore=tests/test_results.py --ignore=tests/test_plot.py

test-sanitize: $(SANITIZE_VENV)/.installed
	$(SANITIZE_BIN)/cmake -S . -B $(SANITIZE_CPP_TEST_DIR) -G Ninja -DCMAKE_MAKE_PROGRAM=$(abspath $(SANITIZE_BIN)/ninja) \
	    -DCMAKE_CXX_COMPILER=$(SANITIZE_CXX) -DQUORVEL_PYTHON_MODULES=OFF -DQUORVEL_CPP_TESTS=ON -DQUORVEL_SANITIZE=ON \
	    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	$(SANITIZE_BIN)/cmake --build $(SANITIZE_CPP_TEST_DIR)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 $(SANITIZE_CPP_TEST_DIR)/core_tests
	$(SANITIZE_ENV) $(SANITIZE_BIN)/python -m pytest -q $(SANITIZE_PYTEST_SKIP)

bench: $(VENV)/.installed
	$(BIN)/python bench/bench_vns.py

# The newest pip for each interpreter.
PIP_PINS = "pip==25.0.1; python_version < '3.9'" "pip==26.0.1.post1; python_version == '3.9'" \
    "pip==26.3.1; python_version >= '3.10'"

# A virtual environment with the pinned tools and the package built into it:
# $(1) its directory, $(2) extra pip options, $(3) variables for the build.
# The pins (build tools, dependencies, the test and experiments extras) are
# read from pyproject.toml, so they live in one place.
define environment
$(1)/bin/python:
	@test -n "$$(PY)" || { echo "no interpreter for $$(PYTHON)"; exit 1; }
	$$(PY) -m venv $(1)
	$(1)/bin/python -m pip install -q --upgrade $$(PIP_PINS)

$(1)/.deps: pyproject.toml scripts/pinned-requirements $(1)/bin/python
	$(1)/bin/python scripts/pinned-requirements test experiments > $(1)/requirements.txt
	$(1)/bin/python -m pip install -q -r $(1)/requirements.txt
	touch $$@

$(1)/.installed: $(1)/.deps $$(SOURCES)
	$(3) $(1)/bin/python -m pip install -q --no-build-isolation --no-deps $(2) .
	touch $$@
endef

$(eval $(call environment,$(VENV),-Cbuild-dir=$(BUILD_DIR)))
$(eval $(call environment,$(SANITIZE_VENV),-Cbuild-dir=$(SANITIZE_BUILD_DIR) -Ccmake.build-type=RelWithDebInfo \
    -Ccmake.define.QUORVEL_SANITIZE=ON,CXX=$(SANITIZE_CXX)))

clean:
	rm -rf build .venv
