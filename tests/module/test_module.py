import contextlib

import pytest

import quorvel

# Registration order, signature and docstring of every function.
REGISTRATION = [
    (
        "read_instance(file_path: str) -> List[List[int]]",
        "Read instance from the given file_path",
    ),
    (
        "greedy_uncovered(neighbors: List[List[int]], num_attacks: int) -> Tuple[List[int], int]",
        "Greedy algorithm based on node coverage",
    ),
    (
        "initialize(neighbors: List[List[int]], num_attacks: int) -> Tuple[List[int], int]",
        "Initialize the solution of VNS using the greedy algorithm",
    ),
    (
        "shaking(solution: List[int], k: int) -> List[int]",
        "Shaking operator",
    ),
    (
        "solution_quasi_infeasibility_roulette(solution: List[int], neighbors: List[List[int]], predefined_attacks: List[List[int]], tries: int, num_alternatives_cutoff: int, create_coverage_info: bool = False) -> Tuple[int, Dict[int, Set[int]], Set[int]]",
        "Probabilistic quasi-infeasibility verification",
    ),
    (
        "binary_solution_quasi_infeasibility_roulette_lazy_combinations(solution: List[int], neighbors: List[List[int]], num_attacks: int, max_attack_comb: int, tries: int, num_alternatives_cutoff: int, log_per_attacks: int = 1000000) -> Tuple[int, List[int]]",
        "Binary quasi-infeasibility verification",
    ),
    (
        "local_search_swap_first_impr(solution: List[int], neighbors: List[List[int]], attacks: List[List[int]], tries: int, num_alternatives_cutoff: int) -> Tuple[List[int], Tuple[int, int]]",
        "Local search based on swaps with first improvement strategy",
    ),
    (
        "is_attack_defended(solution: List[int], neighbors: List[List[int]], attack: List[int], tries: int, num_alternatives_cutoff: int) -> Tuple[bool, Set[int]]",
        "Check if the given attack is defended with the given solution",
    ),
    (
        "make_attacks_Ns(n: int, k: int, neighbors: List[List[int]], s: int = 3) -> List[List[int]]",
        "Generate attacks based on s-th neighborhood in the graph",
    ),
    (
        "calc_num_combinations(n: int, k: int) -> int",
        "Calculate the number of possible combinations n over k",
    ),
    (
        "find_connected_components(neighbors: List[List[int]]) -> List[List[int]]",
        "Find connected components in the graph",
    ),
    (
        "generate_combinations_new(xs: List[int], k: int) -> List[List[int]]",
        "Generate combinations of length k of elements from xs",
    ),
    (
        "vns(neighbors: List[List[int]], comb_take_all_bound: int, comb_intense_max: int, comb_lightweight_max: int, num_attacks: int, time_limit: int, iter_limit: int, k_min: int, k_max: int, move_prob: float, tries: int, num_alternatives_cutoff: int, verbose: bool = False) -> Tuple[List[int], Tuple[int, int], int, float, float]",
        "VNS algorithm",
    ),
]


def test_exactly_the_thirteen_functions_in_registration_order():
    public = [name for name in vars(quorvel) if not name.startswith("__")]
    assert public == [sig.split("(")[0] for sig, _ in REGISTRATION]
    assert quorvel.__doc__ is None


@pytest.mark.parametrize("signature, docstring", REGISTRATION, ids=[s.split("(")[0] for s, _ in REGISTRATION])
def test_signature_and_docstring(signature, docstring):
    function = getattr(quorvel, signature.split("(")[0])
    assert function.__doc__ == "%s\n\n%s\n" % (signature, docstring)


def test_keywords_and_defaults():
    assert quorvel.calc_num_combinations(5, 2) == quorvel.calc_num_combinations(n=5, k=2) == 10
    g = [[1], [0, 2], [1]]
    assert quorvel.make_attacks_Ns(n=3, k=2, neighbors=g) == quorvel.make_attacks_Ns(3, 2, g, 3)


@pytest.mark.parametrize(
    "call",
    [
        lambda: quorvel.shaking([1, 0], 1.0),  # a float for an int
        lambda: quorvel.calc_num_combinations(2**31, 1),  # beyond 32 bits
        lambda: quorvel.is_attack_defended([1], [[]], [0], 1, -1),  # negative unsigned
        lambda: quorvel.binary_solution_quasi_infeasibility_roulette_lazy_combinations([1], [[]], 1, -1, 1, 1),
        lambda: quorvel.find_connected_components(None),  # None for a list
        lambda: quorvel.generate_combinations_new("abc", 1),  # a str for a list of int
        lambda: quorvel.read_instance(None),
    ],
)
def test_arguments_that_do_not_convert_raise_type_error(call):
    with pytest.raises(TypeError):
        call()


def test_conversions_that_are_accepted():
    g = ((1,), (0, 2), (1,))  # a tuple of tuples for a list of lists
    assert quorvel.find_connected_components(g) == [[0, 1, 2]]
    assert quorvel.generate_combinations_new(range(3), 2) == [[0, 1], [0, 2], [1, 2]]
    # None counts as False for a bool parameter.
    assert quorvel.solution_quasi_infeasibility_roulette([1], [[]], [[0]], 1, 10, None) == (0, {}, set())


def _other_interpreters():
    import subprocess
    import sys
    from pathlib import Path

    finder = Path(__file__).resolve().parents[2] / "scripts" / "find-python"
    found = []
    for minor in range(8, 14):
        if minor != sys.version_info[1] and finder.exists():
            run = subprocess.run([str(finder), "python3.%d" % minor], capture_output=True, text=True)
            if run.returncode == 0:
                found.append(run.stdout.strip())
    return found


def test_another_interpreter_version_is_refused():
    import json
    import subprocess
    import sys

    others = _other_interpreters()
    if not others:
        pytest.skip("no second Python version installed")
    code = (
        "import importlib.machinery, importlib.util, json, sys\n"
        "loader = importlib.machinery.ExtensionFileLoader('quorvel', sys.argv[1])\n"
        "try:\n"
        "    importlib.util.module_from_spec(importlib.util.spec_from_loader('quorvel', loader))\n"
        "except ImportError as e:\n"
        "    print(json.dumps([str(e), sys.version]))\n"
    )
    compiled = "%d.%d" % sys.version_info[:2]
    for other in others:
        error, version = json.loads(
            subprocess.run([other, "-c", code, quorvel.__file__], capture_output=True, text=True).stdout
        )
        # Where the library loads at all, its entry refuses the interpreter.
        if "undefined symbol" not in error:
            assert error == (
                "Python version mismatch: module was compiled for Python %s, but the interpreter version is "
                "incompatible: %s." % (compiled, version)
            )


class _FailingStdout:
    """A standard output whose write raises after ``after`` writes, as one does when a Ctrl-C handler runs inside it."""

    def __init__(self, after):
        self.after, self.lines = after, []

    def write(self, text):
        if len(self.lines) >= self.after:
            raise KeyboardInterrupt
        self.lines.append(text)

    def flush(self):
        pass


@pytest.fixture(scope="module")
def geometric():
    from quorvel_tools import read_graph

    return read_graph("geometric-60")


@pytest.mark.parametrize(
    "call, after",
    [
        # Mid-run: the search's next poll raises it (its time limit would end it only after 30 s).
        (lambda g: quorvel.vns(g, 10**6, 2000, 200, 3, 30, 2**31 - 1, 1, 3, 0.5, 5, 100, True), 3),
        (
            lambda g: quorvel.binary_solution_quasi_infeasibility_roulette_lazy_combinations(
                [1] * 60, g, 2, 10**6, 5, 100, 100
            ),
            1,
        ),
        # The one summary line, at the end: raised as the call returns, not thrown from a destructor.
        (lambda g: quorvel.make_attacks_Ns(60, 2, g, 3), 0),
    ],
    ids=["vns", "binary verification", "neighbourhood attacks"],
)
def test_an_error_raised_by_a_print_ends_the_call_with_it(geometric, call, after):
    out = _FailingStdout(after)
    with contextlib.redirect_stdout(out), pytest.raises(KeyboardInterrupt):
        call(geometric)
    assert len(out.lines) == after
    assert quorvel.calc_num_combinations(5, 2) == 10  # the module is still usable
