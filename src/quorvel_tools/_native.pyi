# Types of the companion's extension module.  Every function takes the graph
# first, then the labelling, then k; list parameters accept any sequence.
from typing import Dict, List, Sequence, Tuple

def read_matrix(file_path: str) -> List[List[int]]: ...
def certify(
    neighbors: Sequence[Sequence[int]], labels: Sequence[int], k: int
) -> Tuple[bool, List[int], List[int], int]: ...
def repair(neighbors: Sequence[Sequence[int]], labels: Sequence[int], k: int) -> List[int]: ...
def tighten(neighbors: Sequence[Sequence[int]], labels: Sequence[int], k: int) -> List[int]: ...
def validate_graph(neighbors: Sequence[Sequence[int]]) -> None: ...
def certified_search(
    neighbors: Sequence[Sequence[int]],
    k: int,
    seed: int,
    time_limit: float,
    iteration_limit: int,
    stall_limit: float,
    start: Sequence[int],
    callback: object,
) -> Tuple[List[int], int, int, float, float, List[Tuple[float, int]], bool]: ...

def estimate_vns_memory(
    neighbors: Sequence[Sequence[int]], k: int, take_all_bound: int, intense_max: int, lightweight_max: int
) -> Dict[str, int]: ...
