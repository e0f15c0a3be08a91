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

.PHONY: demo test lint typecheck test-python test-cpp test-sanitize lint-cpp bench clean

demo: $(VENV)/.installed
	$(BIN)/quorvel solve grid-6x6 --attacks 2 --time-limit $(DEMO_TIME)

# The style checks and the C++ tests do not depend on the interpreter and run once.
test: lint test-cpp $(addprefix test-on-,$(PYTHONS))

# Python: ruff's rules, its formatting and import order as pyproject.toml configures them; then C++.
lint: $(VENV)/.deps
	$(BIN)/ruff check .
	$(BIN)/ruff format --check .
	$(MAKE) --no-print-directory lint-cpp

test-on-%:
	$(MAKE) --no-print-directory PYTHON=$* typecheck test-python

# The stubs against the compiled modules as installed, and the package's own
# sources, so that neither drifts from what the code does.
typecheck: $(VENV)/.installed
	$(BIN)/python -m mypy.stubtest --allowlist stubtest-allowlist.txt quorvel quorvel_tools._native
	$(BIN)/python -m mypy --strict src/quorvel_tools

test-python: $(VENV)/.installed
	$(BIN)/python -m pytest -q

# The project's own builds fail on a compiler warning; a user's pip install does not.
WERROR = -DQUORVEL_WERROR=ON
CTEST_JOBS ?= 4

# The C++ tests, built and run by CTest: $(1) the build directory, $(2) the
# venv's bin, $(3) more CMake options, $(4) the tests' environment.
define cpp_tests
	$(2)/cmake -S . -B $(1) -G Ninja -DCMAKE_MAKE_PROGRAM=$(abspath $(2)/ninja) \
	    -DQUORVEL_PYTHON_MODULES=OFF -DQUORVEL_CPP_TESTS=ON $(WERROR) $(3) >/dev/null
	$(2)/cmake --build $(1)
	cd $(1) && $(4) $(abspath $(2)/ctest) --output-on-failure -j $(CTEST_JOBS)
endef

test-cpp: $(VENV)/.deps
	$(call cpp_tests,$(CPP_TEST_DIR),$(BIN),-DCMAKE_BUILD_TYPE=Release)

# Every C++ file of the core, the bindings and their tests in the style of .clang-format.
CPP_FILES = $(shell find src tests/cpp -name '*.cpp' -o -name '*.hpp' | sort)
lint-cpp: $(VENV)/.deps
	$(BIN)/clang-format --dry-run -Werror $(CPP_FILES)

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
SANITIZE_PYTEST_SKIP = --ignore=tests/batch --ignore=tests/cli/test_plot.py

# Then the C++ tests and the threaded native paths under ThreadSanitizer,
# again in a venv and build directories of their own.  The interpreter is
# not instrumented: the runtime is preloaded, and it sees the threads' own
# accesses and every lock and thread start, CPython's included; a report
# fails the run at once.
TSAN_VENV ?= .venv/tsan-$(notdir $(PYTHON))
TSAN_BIN := $(TSAN_VENV)/bin
TSAN_BUILD_DIR ?= build/tsan-$(notdir $(PYTHON))
TSAN_CPP_TEST_DIR ?= $(TSAN_BUILD_DIR)-cpp-tests
TSAN_OPTIONS_ALL = halt_on_error=1:second_deadlock_stack=1:suppressions=$(abspath tests/tsan.supp)
TSAN_ENV = LD_PRELOAD="$$($(SANITIZE_CXX) -print-file-name=libtsan.so)" TSAN_OPTIONS=$(TSAN_OPTIONS_ALL) QUORVEL_SANITIZE=1
TSAN_PYTEST = tests/engine/test_threads.py

test-sanitize: $(SANITIZE_VENV)/.installed $(TSAN_VENV)/.installed
	$(call cpp_tests,$(SANITIZE_CPP_TEST_DIR),$(SANITIZE_BIN),-DCMAKE_CXX_COMPILER=$(SANITIZE_CXX) \
	    -DQUORVEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo,ASAN_OPTIONS=detect_leaks=1 \
	    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1)
	$(SANITIZE_ENV) $(SANITIZE_BIN)/python -m pytest -q $(SANITIZE_PYTEST_SKIP)
	$(call cpp_tests,$(TSAN_CPP_TEST_DIR),$(TSAN_BIN),-DCMAKE_CXX_COMPILER=$(SANITIZE_CXX) \
	    -DQUORVEL_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo,TSAN_OPTIONS=$(TSAN_OPTIONS_ALL))
	$(TSAN_ENV) $(TSAN_BIN)/python -m pytest -q -p no:cacheprovider $(TSAN_PYTEST)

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

$(eval $(call environment,$(VENV),-Cbuild-dir=$(BUILD_DIR) -Ccmake.define.QUORVEL_WERROR=ON))
$(eval $(call environment,$(SANITIZE_VENV),-Cbuild-dir=$(SANITIZE_BUILD_DIR) -Ccmake.build-type=RelWithDebInfo \
    -Ccmake.define.QUORVEL_SANITIZE=ON -Ccmake.define.QUORVEL_WERROR=ON,CXX=$(SANITIZE_CXX)))
$(eval $(call environment,$(TSAN_VENV),-Cbuild-dir=$(TSAN_BUILD_DIR) -Ccmake.build-type=RelWithDebInfo \
    -Ccmake.define.QUORVEL_TSAN=ON -Ccmake.define.QUORVEL_WERROR=ON,CXX=$(SANITIZE_CXX)))

clean:
	rm -rf build .venv
