# Types of the extension module quorvel, for type checkers (installed as the
# stub-only package quorvel-stubs).  Parameter names, defaults and result
# types follow the functions' signatures as the module itself shows them;
# list parameters accept any sequence, as the module converts element by
# element.
from typing import Dict, List, Sequence, Set, Tuple, Union

def read_instance(file_path: Union[str, bytes, bytearray]) -> List[List[int]]: ...
def greedy_uncovered(neighbors: Sequence[Sequence[int]], num_attacks: int) -> Tuple[List[int], int]: ...
def initialize(neighbors: Sequence[Sequence[int]], num_attacks: int) -> Tuple[List[int], int]: ...
def shaking(solution: Sequence[int], k: int) -> List[int]: ...
def solution_quasi_infeasibility_roulette(
    solution: Sequence[int],
    neighbors: Sequence[Sequence[int]],
    predefined_attacks: Sequence[Sequence[int]],
    tries: int,
    num_alternatives_cutoff: int,
    create_coverage_info: bool = False,
) -> Tuple[int, Dict[int, Set[int]], Set[int]]: ...
def binary_solution_quasi_infeasibility_roulette_lazy_combinations(
    solution: Sequence[int],
    neighbors: Sequence[Sequence[int]],
    num_attacks: int,
    max_attack_comb: int,
    tries: int,
    num_alternatives_cutoff: int,
    log_per_attacks: int = 1000000,
) -> Tuple[int, List[int]]: ...
def local_search_swap_first_impr(
    solution: Sequence[int],
    neighbors: Sequence[Sequence[int]],
    attacks: Sequence[Sequence[int]],
    tries: int,
    num_alternatives_cutoff: int,
) -> Tuple[List[int], Tuple[int, int]]: ...
def is_attack_defended(
    solution: Sequence[int],
    neighbors: Sequence[Sequence[int]],
    attack: Sequence[int],
    tries: int,
    num_alternatives_cutoff: int,
) -> Tuple[bool, Set[int]]: ...
def make_attacks_Ns(n: int, k: int, neighbors: Sequence[Sequence[int]], s: int = 3) -> List[List[int]]: ...
def calc_num_combinations(n: int, k: int) -> int: ...
def find_connected_components(neighbors: Sequence[Sequence[int]]) -> List[List[int]]: ...
def generate_combinations_new(xs: Sequence[int], k: int) -> List[List[int]]: ...
def vns(
    neighbors: Sequence[Sequence[int]],
    comb_take_all_bound: int,
    comb_intense_max: int,
    comb_lightweight_max: int,
    num_attacks: int,
    time_limit: int,
    iter_limit: int,
    k_min: int,
    k_max: int,
    move_prob: float,
    tries: int,
    num_alternatives_cutoff: int,
    verbose: bool = False,
) -> Tuple[List[int], Tuple[int, int], int, float, float]: ...
