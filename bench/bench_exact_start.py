"""Where the exact method starts: its own short search, or the certified search's labelling.

On graphs of about 130 vertices and k = 2 the table shows, for one time limit,
the weight of the default method (the certified search), of ``exact`` called
alone (its own start: the all-zero labelling repaired and tightened, then a
fixed number of search steps), and of ``solve(method="exact")`` (the certified
search for a quarter of the time limit, then HiGHS from its labelling), with
the exact method's lower bound and the number of points of its trajectory.
Every call uses its defaults apart from the time limit and seed 1.

Usage: python bench/bench_exact_start.py [--time-limit S] [-k K]
"""

import argparse

import networkx as nx

from quorvel_tools import solve
from quorvel_tools.exact import exact


def graphs():
    """Seeded graphs of about 130 vertices."""
    return [
        ("geometric-129", nx.random_geometric_graph(129, 0.16, seed=5)),
        ("gnp-129-0.05", nx.gnp_random_graph(129, 0.05, seed=5)),
        ("grid-11x12", nx.grid_2d_graph(11, 12)),
    ]


def main() -> None:
    """Print the table."""
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--time-limit", type=float, default=10.0)
    parser.add_argument("-k", type=int, default=2)
    args = parser.parse_args()
    print("time limit {:g} s, k = {}".format(args.time_limit, args.k))
    print(
        "{:<16} {:>10} {:>12} {:>12} {:>8} {:>7}".format(
            "graph", "certified", "exact alone", "exact solve", "bound", "points"
        )
    )
    for name, graph in graphs():
        searched = solve(graph, args.k, time_limit=args.time_limit, seed=1)
        alone = exact(graph, args.k, time_limit=args.time_limit)
        started = solve(graph, args.k, method="exact", time_limit=args.time_limit, seed=1)
        print(
            "{:<16} {:>10} {:>12} {:>12} {:>8} {:>7}".format(
                name, searched.weight, alone.weight, started.weight, started.lower_bound, len(started.trajectory)
            )
        )


if __name__ == "__main__":
    main()
