"""Graphs of families the search was not tuned on, written as edge-list files.

Each family is drawn by networkx with a fixed seed (so a file means one
graph on every machine), numbered 0 .. n - 1, and written as ``u v`` lines
(an isolated vertex as a line of its own name).

    python bench/family_graphs.py DIR [--only NAME ...]

writes DIR/NAME.edges for every family below that is not there yet and
prints each file's vertices and edges.
"""

import argparse
import math
import os
import random
from typing import Callable, Dict, List, Tuple

import networkx as nx


def _geometric(n: int, degree: float, seed: int) -> nx.Graph:
    radius = math.sqrt(degree / (n * math.pi))
    return nx.random_geometric_graph(n, radius, seed=seed)


def _block_model(n: int, blocks: int, inside: float, across: float, seed: int) -> nx.Graph:
    sizes = [n // blocks + (1 if i < n % blocks else 0) for i in range(blocks)]
    probabilities = [[inside if i == j else across for j in range(blocks)] for i in range(blocks)]
    return nx.stochastic_block_model(sizes, probabilities, seed=seed)


def _geometric_fast(n: int, degree: float, seed: int) -> nx.Graph:
    # networkx compares every pair without scipy; a grid of cells gives the same edges.
    radius = math.sqrt(degree / (n * math.pi))
    rng = random.Random(seed)
    points = [(rng.random(), rng.random()) for _ in range(n)]
    cells: Dict[Tuple[int, int], List[int]] = {}
    for v, (x, y) in enumerate(points):
        cells.setdefault((int(x / radius), int(y / radius)), []).append(v)
    graph = nx.empty_graph(n)
    r2 = radius * radius
    for (cx, cy), members in cells.items():
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                for u in cells.get((cx + dx, cy + dy), ()):
                    for v in members:
                        if u < v and (points[u][0] - points[v][0]) ** 2 + (points[u][1] - points[v][1]) ** 2 <= r2:
                            graph.add_edge(u, v)
    return graph


#: name -> how to draw it (vertices and parameters in the name where they vary).
FAMILIES: Dict[str, Callable[[], nx.Graph]] = {
    "regular4-5000": lambda: nx.random_regular_graph(4, 5000, seed=11),
    "blocks10-3000": lambda: _block_model(3000, 10, 0.02, 0.0005, seed=12),
    "attach2-20000": lambda: nx.barabasi_albert_graph(20000, 2, seed=13),
    "attach3-20000": lambda: nx.barabasi_albert_graph(20000, 3, seed=14),
    "smallworld6-10000": lambda: nx.watts_strogatz_graph(10000, 6, 0.1, seed=15),
    "powerlaw3-10000": lambda: nx.powerlaw_cluster_graph(10000, 3, 0.3, seed=16),
    "grid100x100": lambda: nx.grid_2d_graph(100, 100),
    "geometric-1000": lambda: _geometric(1000, 9, seed=17),
    "geometric-20000": lambda: _geometric_fast(20000, 9, seed=18),
}


def write(graph: nx.Graph, path: str) -> None:
    """``graph`` numbered 0 .. n - 1 in its node order, one edge (or isolated vertex) per line."""
    number = {node: i for i, node in enumerate(graph.nodes())}
    lines = ["{} {}".format(number[u], number[v]) for u, v in graph.edges()]
    lines += [str(number[v]) for v in graph.nodes() if graph.degree(v) == 0]
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def make(directory: str, only: List[str] = None) -> Dict[str, str]:
    """Write the families missing in ``directory``; name -> path of every family asked for."""
    os.makedirs(directory, exist_ok=True)
    paths = {}
    for name, draw in FAMILIES.items():
        if only and name not in only:
            continue
        path = os.path.join(directory, name + ".edges")
        if not os.path.exists(path):
            graph = draw()
            write(graph, path + ".part")
            os.replace(path + ".part", path)
            print(
                "{}: {} vertices, {} edges".format(name, graph.number_of_nodes(), graph.number_of_edges()), flush=True
            )
        paths[name] = path
    return paths


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("directory")
    parser.add_argument("--only", nargs="+", default=None, choices=sorted(FAMILIES))
    args = parser.parse_args()
    make(args.directory, args.only)


if __name__ == "__main__":
    main()
