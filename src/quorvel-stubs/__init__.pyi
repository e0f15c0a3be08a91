"""Light labellings of a graph that defend every attack on a few of its vertices.

`quorvel` searches for labellings of low weight that withstand attacks on the
vertices of a graph (a variable neighbourhood search: greedy start, random
shaking, swap local search), and offers every building block of that search
as a function of its own:

- reading a graph: `read_instance`;
- components and combinations: `find_connected_components`,
  `calc_num_combinations`, `generate_combinations_new`;
- attacks and their defence: `is_attack_defended`, `make_attacks_Ns`,
  `solution_quasi_infeasibility_roulette`,
  `binary_solution_quasi_infeasibility_roulette_lazy_combinations`;
- the search: `greedy_uncovered`, `initialize`, `shaking`,
  `local_search_swap_first_impr`, `vns`.

Graphs
------
A graph is given as adjacency lists, `neighbors`: list `i` holds the vertices
listed as adjacent to vertex `i`, the vertices being 0 to n - 1, n the number
of lists. Nothing makes the lists symmetric; an attacked vertex looks for a
defender on its own list only. An entry that is not a vertex (negative, or n
or more) raises `IndexError` in every function that reads it.

Labellings and the defence rule
-------------------------------
A labelling (`solution`) gives every vertex v an integer label f(v), the
number of units stationed at v. Its weight is the sum of the labels.

- Vertex v is guarded when f(v) >= 1 and unguarded when f(v) <= 0; a
  negative label counts as 0.
- A vertex keeps one unit for itself: within one attack, vertex u can send at
  most f(u) - 1 units, one to each vertex it defends. These are its spare
  units, so only vertices with f(u) >= 2 can defend.
- An attack is a list of vertices; every attack the module makes holds
  `num_attacks` distinct vertices in ascending order. Guarded attacked
  vertices defend themselves. The attack is defended when every unguarded
  attacked vertex v can be given one defender from its own adjacency list so
  that no vertex u defends more than f(u) - 1 of them. A defender may be
  attacked itself, if it is guarded with a label of 2 or more.
- The defence set of a defended attack holds its guarded attacked vertices
  and the chosen defenders, each once; unguarded attacked vertices are not in
  it. When the attack is not defended the set is empty.

On the path 0 - 1 - 2, the labelling [0, 3, 0] defends the attack [0, 2]:
vertex 1 sends one unit to each end and keeps one; the defence set is {1}.
The labelling [0, 2, 0] does not: vertex 1 has only one spare unit.

Exact and roulette checks
-------------------------
Every function that checks attacks takes two parameters that decide how.
The candidate defenders of an unguarded attacked vertex are the vertices on
its list with a label of 2 or more; the alternatives of an attack are the
ways of choosing one candidate for each of its unguarded vertices, N being
their number (the product of the candidate counts, 1 when no attacked vertex
is unguarded).

- `num_alternatives_cutoff`: when N is below it, every alternative is tried
  in turn and the answer is exact. Otherwise, and always for 0 or 1, the
  check is by roulette.
- `tries`: the number of random attempts of a roulette check. One attempt
  serves the unguarded vertices one after another, choosing each defender at
  random with a probability proportional to its spare units left. A roulette
  check never reports a defence that does not exist, but it can miss one; with
  `tries` <= 0 it reports the attack as not defended without trying.

An exact check tries up to N alternatives, fewer than the cutoff, and a
roulette check up to `tries` attempts: both parameters trade time for
exactness.

Scores
------
The quasi-infeasibility count of a labelling is the number of attacks of a
list that it does not defend. The fitness pair (count, weight) compares
labellings: the smaller count wins, and at equal counts the smaller weight.

Random numbers
--------------
Every random draw comes from one Mersenne Twister (MT19937) that is seeded
with 123 when the module is loaded and never again; Python cannot seed, read
or reset it. The functions that draw are `is_attack_defended` (roulette checks
only), `solution_quasi_infeasibility_roulette`,
`binary_solution_quasi_infeasibility_roulette_lazy_combinations`,
`local_search_swap_first_impr`, `shaking` and `vns`. A result depends on every
draw made since the import, so the same sequence of calls in a fresh
interpreter always gives the same results.

Arguments
---------
Every parameter can be passed by position or by keyword. A list parameter
takes any sequence other than str and bytes (a list, a tuple, a range); it is
copied and never changed. An integer parameter takes an int (or an object
with `__index__`), never a float, in the range of its native type: -2147483648
to 2147483647, except `num_alternatives_cutoff` (0 to 4294967295) and
`comb_take_all_bound`, `comb_intense_max`, `comb_lightweight_max` and
`max_attack_comb` (0 to 18446744073709551615). `move_prob` takes any number
and is rounded to single precision; `create_coverage_info` and `verbose` take
True, False, None (False) or an int (0 is False). A value that does not
convert, or lies outside its range, raises `TypeError` before the function
runs; it is never wrapped.

Errors
------
A fault found while a function runs raises `ValueError`, `IndexError`,
`OverflowError`, `MemoryError` or `OSError` with a message; each function
lists its own. Ctrl-C stops a long call with `KeyboardInterrupt`. An attack
that is not defended is a result (a flag, a count, a set of indices), never
an error.

Output
------
`make_attacks_Ns` and
`binary_solution_quasi_infeasibility_roulette_lazy_combinations` always print
progress lines, and `vns` prints the summary lines of the attack lists it
gathers from neighbourhoods and, when `verbose` is true, its steps. The lines go to `sys.stdout`, each flushed
at once. No other function prints anything.

Every call runs on the calling thread and holds the interpreter lock until it
returns.
"""

# Types of the extension module quorvel, for type checkers (installed as the
# stub-only package quorvel-stubs).  Parameter names, defaults and result
# types follow the functions' signatures as the module itself shows them;
# list parameters accept any sequence, as the module converts element by
# element.  docs/reference.md carries the same docstrings.
from typing import Dict, List, Sequence, Set, Tuple, Union

def read_instance(file_path: Union[str, bytes, bytearray]) -> List[List[int]]:
    """Read a graph from a file holding its adjacency matrix.

    The file is text with one matrix row per line and the fields separated by
    commas, nothing else: no header, no vertex count. Line r (from 0) is the
    row of vertex r; every line is a vertex, an empty line one without
    neighbours, and a last line without a newline still counts. Field c (from
    0) of line r is the entry for the pair (r, c): the value 1 makes c a
    neighbour of r, any other value (0, 2, -1) means no edge, and the diagonal
    is ignored. A field is read as a decimal integer after optional white
    space and sign, and whatever follows its digits is ignored, so " 1", "+1",
    "01", "1.5" and "1\\r" all read as 1. A comma at the end of a line opens no
    further field. The matrix is not made symmetric, and a line may hold fewer
    fields than there are lines (the missing entries are no edges).

    Parameters
    ----------
    file_path : str, bytes or bytearray
        The file, opened as given (relative to the current directory unless
        absolute); a str is taken as its UTF-8 bytes.

    Returns
    -------
    list of list of int
        The adjacency lists: element r holds, in ascending order and each once,
        the columns c other than r whose field in line r reads as 1.

    Raises
    ------
    OSError
        The file cannot be opened or read (`FileNotFoundError` for a missing
        one); the error names the path.
    ValueError
        "stoi": a field holds no digits (an empty field between two commas, a
        field of blanks only or of a carriage return only, a field that starts
        with a letter). Also, naming the file, line and field: a 1 in a column
        that is not a vertex (n or more, n being the number of lines); and a
        path holding a null byte.
    IndexError
        "stoi": a field's value lies outside -2147483648 to 2147483647.

    Notes
    -----
    Prints nothing and draws no random numbers.
    """

def greedy_uncovered(neighbors: Sequence[Sequence[int]], num_attacks: int) -> Tuple[List[int], int]:
    """Build a first labelling by greedy covering.

    Step by step, the vertex whose closed neighbourhood (the vertex and its
    list) holds the most vertices not yet covered is chosen; it is labelled
    one plus the number of vertices other than itself that it newly covers,
    capped at `num_attacks` + 1, and its closed neighbourhood becomes covered.
    Among vertices with the same largest count the highest-indexed one that is
    itself still uncovered is chosen, or the lowest-indexed one when all of
    them are covered. The steps go on until every vertex is covered; vertices
    never chosen keep the label 0. The result is the starting labelling of
    `vns`.

    Parameters
    ----------
    neighbors : sequence of sequence of int
        The graph (adjacency lists).
    num_attacks : int
        The number of vertices per attack; labels are capped at
        `num_attacks` + 1. A value of 0 caps every label at 1, a negative one
        gives every chosen vertex the label `num_attacks` + 1, which is 0 or
        less.

    Returns
    -------
    labels : list of int
        One label per vertex; [] for an empty graph.
    weight : int
        The sum of the labels.

    Raises
    ------
    IndexError
        An adjacency list holds an entry that is not a vertex.

    Notes
    -----
    Deterministic: draws no random numbers and prints nothing.
    """

def initialize(neighbors: Sequence[Sequence[int]], num_attacks: int) -> Tuple[List[int], int]:
    """Build the starting labelling of the search: the same as `greedy_uncovered`.

    Parameters
    ----------
    neighbors : sequence of sequence of int
        The graph (adjacency lists).
    num_attacks : int
        The number of vertices per attack; labels are capped at
        `num_attacks` + 1 (see `greedy_uncovered`).

    Returns
    -------
    labels : list of int
        One label per vertex, exactly as `greedy_uncovered` returns them.
    weight : int
        The sum of the labels.

    Raises
    ------
    IndexError
        An adjacency list holds an entry that is not a vertex.

    Notes
    -----
    Deterministic: draws no random numbers and prints nothing.
    """

def shaking(solution: Sequence[int], k: int) -> List[int]:
    """Perturb a labelling at random, making it one unit lighter.

    Takes away k of its units chosen at random (every set of k units equally
    likely; all of them when it holds fewer than k), puts k units on vertices
    drawn at random (the same vertex may be drawn again), then takes one unit
    from a vertex drawn at random among those whose label is not 0. With
    labels of 0 or more and 1 <= k <= weight, the result weighs exactly one
    unit less than `solution` and no label becomes negative; in general a
    labelling of W units gives W - min(k, W) + k - 1. Negative labels are not
    units: they are never taken in the first part, but the last removal may
    lower one further.

    Parameters
    ----------
    solution : sequence of int
        The labelling, at least one vertex; it is not changed.
    k : int
        The number of units moved, 0 or more; `vns` passes its shake sizes
        `k_min` to `k_max`. With k = 0 only the final unit is taken away.

    Returns
    -------
    list of int
        The new labelling, one label per vertex.

    Raises
    ------
    ValueError
        `solution` is empty, `k` is negative, `k` is 0 while every label is 0,
        or every label is 0 before the final removal (negative labels cancelled
        by the units put on them).

    Notes
    -----
    Draws from the module's generator: the selection of the k units, k vertex
    draws, then vertex draws until one with a label other than 0. Prints
    nothing.
    """

def solution_quasi_infeasibility_roulette(
    solution: Sequence[int],
    neighbors: Sequence[Sequence[int]],
    predefined_attacks: Sequence[Sequence[int]],
    tries: int,
    num_alternatives_cutoff: int,
    create_coverage_info: bool = False,
) -> Tuple[int, Dict[int, Set[int]], Set[int]]:
    """Score a labelling against a list of attacks.

    Checks every attack of the list in order, as `is_attack_defended` does,
    and counts the attacks that are not defended: the quasi-infeasibility
    count, 0 when the labelling defends the whole list. A roulette check can
    miss a defence, so the count can differ between two calls with the same
    arguments.

    Parameters
    ----------
    solution : sequence of int
        The labelling, one label per vertex.
    neighbors : sequence of sequence of int
        The graph (adjacency lists).
    predefined_attacks : sequence of sequence of int
        The attacks; an attack's index is its position in this list.
    tries : int
        Random attempts of a roulette check (see the module's help); <= 0
        makes every roulette check fail.
    num_alternatives_cutoff : int
        Attacks with fewer alternatives than this are checked exactly, the
        others by roulette; 0 to 4294967295.
    create_coverage_info : bool, default False
        Whether to return the coverage dictionary.

    Returns
    -------
    count : int
        The number of attacks not defended.
    coverage : dict of int to set of int
        With `create_coverage_info`: for every vertex 0 to n - 1, the indices
        of the defended attacks whose defence set holds it (an empty set when
        there are none). Otherwise an empty dict.
    infeasible : set of int
        The indices of the attacks not defended; `count` is its size.

    Raises
    ------
    IndexError
        An attacked vertex is not a vertex of the graph with a label, or the
        list of an unguarded attacked vertex holds an entry without a label.
    ValueError
        The labels sum to a negative number.
    OverflowError
        The spare units around an unguarded attacked vertex exceed
        2147483647, more than a roulette check can hold.

    Notes
    -----
    Draws what the roulette checks draw, attack by attack in list order.
    Prints nothing.
    """

def binary_solution_quasi_infeasibility_roulette_lazy_combinations(
    solution: Sequence[int],
    neighbors: Sequence[Sequence[int]],
    num_attacks: int,
    max_attack_comb: int,
    tries: int,
    num_alternatives_cutoff: int,
    log_per_attacks: int = 1000000,
) -> Tuple[int, List[int]]:
    """Look for an undefended attack in an evenly spaced sample of all attacks.

    The candidates are every set of `num_attacks` vertices of the graph, in
    lexicographic order; their number, total, is
    ``calc_num_combinations(n, num_attacks)``. The candidates at positions 0,
    step, 2 step, ... are checked, as `is_attack_defended` does,
    with step = total // `max_attack_comb` (at least 1): every candidate when
    total <= `max_attack_comb`, otherwise between `max_attack_comb` and
    2 `max_attack_comb` - 1 of them. The scan stops at the first candidate
    that is not defended.

    Parameters
    ----------
    solution : sequence of int
        The labelling, one label per vertex.
    neighbors : sequence of sequence of int
        The graph (adjacency lists).
    num_attacks : int
        The number of vertices per attack, 0 or more. 0 checks the one empty
        attack; more than n leaves nothing to check.
    max_attack_comb : int
        How many candidates are to be checked, which sets the step; 1 or more.
    tries : int
        Random attempts of a roulette check (see the module's help).
    num_alternatives_cutoff : int
        Attacks with fewer alternatives than this are checked exactly, the
        others by roulette; 0 to 4294967295.
    log_per_attacks : int, default 1000000
        A progress line is printed after every `log_per_attacks` checks; not
        0 (a negative value acts as its absolute value).

    Returns
    -------
    found : int
        1 when a checked candidate is not defended, else 0.
    attack : list of int
        That candidate (ascending vertices), or [] when every checked
        candidate is defended.

    Raises
    ------
    ValueError
        `max_attack_comb` is 0, `log_per_attacks` is 0, `num_attacks` is
        negative, the number of candidates exceeds 18446744073709551615, or
        the labels sum to a negative number.
    IndexError
        A checked candidate holds a vertex without a label, or the list of an
        unguarded attacked vertex holds an entry without a label.
    OverflowError
        The spare units around an unguarded attacked vertex exceed
        2147483647, more than a roulette check can hold.

    Notes
    -----
    Prints "Checking M out of B" first, M being the smaller of total and
    B = `max_attack_comb`, then "Checked C" after every `log_per_attacks`-th
    check (C being the number of checks so far), also after the check that
    finds an undefended candidate. Draws what the roulette checks draw.
    """

def local_search_swap_first_impr(
    solution: Sequence[int],
    neighbors: Sequence[Sequence[int]],
    attacks: Sequence[Sequence[int]],
    tries: int,
    num_alternatives_cutoff: int,
) -> Tuple[List[int], Tuple[int, int]]:
    """Lower the number of undefended attacks by swaps that keep the weight.

    A swap takes two vertices a and b and shares the sum s of their labels
    between them in another way: a gets x and b gets s - x, for x = 0 to s.
    The search runs in passes. A pass checks the labelling against every
    attack, then tries the pairs of vertices in a random order and, for each
    pair, the values x in ascending order. A move is checked only on the
    attacks the pass found undefended and on the defended attacks whose
    defence set holds the vertex that loses units; the first move whose count
    is below the best count so far is kept and a new pass begins (first
    improvement). The search ends when the best count is 0 or a whole pass
    finds no such move.

    Parameters
    ----------
    solution : sequence of int
        The starting labelling, one label per vertex; it is not changed.
    neighbors : sequence of sequence of int
        The graph (adjacency lists).
    attacks : sequence of sequence of int
        The attacks to defend.
    tries : int
        Random attempts of a roulette check (see the module's help).
    num_alternatives_cutoff : int
        Attacks with fewer alternatives than this are checked exactly, the
        others by roulette; 0 to 4294967295.

    Returns
    -------
    labels : list of int
        The labelling after the search; equal to `solution` when its count is
        0 from the start.
    fitness : tuple of (int, int)
        (count, weight): the count of the first check, or that of the last
        move kept (counted on its checked attacks only), and the weight, which
        is always the weight of `solution`.

    Raises
    ------
    ValueError
        `solution` has not one label per vertex, or the labels sum to a
        negative number.
    IndexError
        An adjacency list or an attack holds an entry that is not a vertex.
    OverflowError
        The positive labels sum to more than 2147483647.

    Notes
    -----
    Draws what its checks draw, and one shuffle of the pairs per pass; no
    pass runs when the first check finds every attack defended. Prints
    nothing.
    """

def is_attack_defended(
    solution: Sequence[int],
    neighbors: Sequence[Sequence[int]],
    attack: Sequence[int],
    tries: int,
    num_alternatives_cutoff: int,
) -> Tuple[bool, Set[int]]:
    """Check whether a labelling defends one attack.

    The check is exact when the attack has fewer alternatives than
    `num_alternatives_cutoff`: the alternatives are tried in turn and the
    first that gives no vertex more to send than its spare units defends the
    attack. Otherwise it is a roulette check of at most `tries` random
    attempts, which can miss a defence but never reports one that does not
    exist. An unguarded attacked vertex with no neighbour of label 2 or more
    fails at once, in either mode.

    Parameters
    ----------
    solution : sequence of int
        The labelling, one label per vertex.
    neighbors : sequence of sequence of int
        The graph (adjacency lists).
    attack : sequence of int
        The attacked vertices, each once.
    tries : int
        Random attempts of a roulette check; <= 0 makes it fail without an
        attempt.
    num_alternatives_cutoff : int
        The check is exact below this number of alternatives; 0 or 1 always
        selects the roulette check. 0 to 4294967295.

    Returns
    -------
    defended : bool
        True when the attack is defended.
    defence : set of int
        The guarded attacked vertices and the chosen defenders; empty when
        the attack is not defended.

    Raises
    ------
    IndexError
        An attacked vertex is not a vertex of the graph with a label, or the
        list of an unguarded attacked vertex holds an entry without a label.
    ValueError
        The labels sum to a negative number.
    OverflowError
        The spare units around an unguarded attacked vertex exceed
        2147483647, more than a roulette check can hold.

    Notes
    -----
    A roulette check draws once per unguarded vertex it serves, attempt after
    attempt; an exact check draws nothing. Prints nothing.
    """

def make_attacks_Ns(n: int, k: int, neighbors: Sequence[Sequence[int]], s: int = 3) -> List[List[int]]:
    """Generate the distinct attacks that lie in the neighbourhoods of the vertices.

    For every vertex v from 0 to n - 1, its region holds v, the vertices
    reached from v by following at most `s` adjacency-list entries, and every
    vertex of the components (as `find_connected_components` finds them) that
    have fewer than `k` vertices. Every set of `k` vertices of a region is an
    attack; an attack found again is dropped. The visit stops early once every
    possible attack (``calc_num_combinations(n, k)``) has been found. The order
    of the list is fixed for the same input but not sorted.

    Parameters
    ----------
    n : int
        The number of vertices visited, 0 to ``len(neighbors)``; 0 or less
        visits none.
    k : int
        The number of vertices per attack. 0 gives the one empty attack (when
        n >= 1); more than n gives no attack.
    neighbors : sequence of sequence of int
        The graph (adjacency lists).
    s : int, default 3
        The radius of the neighbourhood: 1, 2 or 3.

    Returns
    -------
    list of list of int
        The attacks, each with `k` vertices in ascending order, all distinct.

    Raises
    ------
    IndexError
        "Allowed neighborhood sizes (s) are 1, 2 or 3" when `s` is another
        value, before anything is printed; or an adjacency list holds an entry
        that is not a vertex.
    ValueError
        `n` exceeds the number of adjacency lists, `k` is negative (with
        n >= 1), or there would be more than 4294967294 attacks.
    MemoryError
        The attacks do not fit in memory.

    Notes
    -----
    Prints one line, "There are A attacks for neighborhood S out of possible
    P": A attacks found, S the radius and P = ``calc_num_combinations(n, k)``.
    Draws no random numbers.
    """

def calc_num_combinations(n: int, k: int) -> int:
    """Count the sets of k elements out of n: the binomial coefficient n over k.

    Computed as r = 1, then for i = 1 to k: r = (r * (n - i + 1)) mod 2**64,
    then r = r // i. The count is exact as long as no product passes 2**64
    (for every n up to 62, for instance); beyond that it wraps silently, as
    every count of the module does: ``calc_num_combinations(64, 32)`` is
    353746890224241583.

    Parameters
    ----------
    n : int
        The number of elements. A negative n with k >= 1 gives the wrapped
        value (-1 over 1 is 18446744073709551615).
    k : int
        The size of the sets; 0 or less gives 1, more than n (n >= 0) gives 0.

    Returns
    -------
    int
        The count, 0 to 18446744073709551615.

    Notes
    -----
    Raises nothing beyond the conversion of its arguments, prints nothing and
    draws no random numbers.
    """

def find_connected_components(neighbors: Sequence[Sequence[int]]) -> List[List[int]]:
    """Split the vertices into connected components, in a fixed order.

    A breadth-first search starts from every vertex, in ascending order, that
    no earlier search has reached, following the adjacency lists in list
    order. The components come in ascending order of their first vertex and
    list their vertices in the order the search reached them. For asymmetric
    lists a search follows the listed direction only, so a component is what
    its first vertex reaches through vertices no earlier component holds.

    Parameters
    ----------
    neighbors : sequence of sequence of int
        The graph (adjacency lists).

    Returns
    -------
    list of list of int
        The components; every vertex is in exactly one. [] for an empty graph.

    Raises
    ------
    IndexError
        An adjacency list holds an entry that is not a vertex.

    Notes
    -----
    Prints nothing and draws no random numbers.
    """

def generate_combinations_new(xs: Sequence[int], k: int) -> List[List[int]]:
    """List every combination of k elements of xs.

    The combinations come in lexicographic order of the positions they take
    from `xs`, and each keeps the order of `xs`; elements are told apart by
    position, not value, so equal values give repeated combinations.

    Parameters
    ----------
    xs : sequence of int
        The elements.
    k : int
        The number of elements per combination, 0 or more. 0 gives [[]];
        more than ``len(xs)`` gives [].

    Returns
    -------
    list of list of int
        All binomial(``len(xs)``, k) combinations, built at once.

    Raises
    ------
    ValueError
        `k` is negative, or there are more combinations than a list can hold.
    MemoryError
        The combinations do not fit in memory.

    Notes
    -----
    Prints nothing and draws no random numbers.
    """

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
) -> Tuple[List[int], Tuple[int, int], int, float, float]:
    """Search for a light labelling that defends the attacks of `num_attacks` vertices.

    A variable neighbourhood search. It first builds two attack lists: the
    intense list, which a labelling must defend completely to be accepted,
    and the lightweight list, on which the local search works. When the graph
    has at most `comb_take_all_bound` attacks in all, both start as every
    attack; otherwise the intense list is ``make_attacks_Ns(n, num_attacks,
    neighbors, 3)`` and the lightweight list ``make_attacks_Ns(n, num_attacks,
    neighbors, 1)`` when the first holds more than `comb_take_all_bound`
    attacks, else the same attacks. Each list longer than its maximum is cut
    to a random sample of that many attacks, in order.

    The search starts from ``greedy_uncovered(neighbors, num_attacks)`` with
    its fitness pair (count on the intense list, weight). One step, with a
    shake size k starting at `k_min`: `shaking` the current labelling by k,
    `local_search_swap_first_impr` on the lightweight list, which gives a
    candidate and its pair (count on the lightweight list, weight). A
    candidate with a smaller pair, or an equal one with probability
    `move_prob`, is checked on the intense list and replaces the current
    labelling only if it defends all of it; the next step then shakes by
    `k_min` again. Otherwise k grows by one, up to `k_max`, and then starts
    again from `k_min`. With labels of 0 or more each candidate weighs one
    unit less than the current labelling, so an accepted one is lighter.

    The labelling is checked against these samples of attacks only, by checks
    that may miss a defence; it is not proven to defend every attack
    (`quorvel_tools.certify` checks them all).

    Parameters
    ----------
    neighbors : sequence of sequence of int
        The graph (adjacency lists).
    comb_take_all_bound : int
        Every attack is used when the graph has at most this many attacks of
        `num_attacks` vertices (``calc_num_combinations(n, num_attacks)``);
        otherwise the attacks are gathered from the neighbourhoods, of radius
        1 for the lightweight list when radius 3 gives more attacks than this.
        0 to 18446744073709551615.
    comb_intense_max : int
        The most attacks the intense list keeps (a random sample when there
        are more). 0 keeps none: every candidate then passes the check.
        0 to 18446744073709551615.
    comb_lightweight_max : int
        The most attacks the lightweight list keeps (a random sample when
        there are more); fewer make faster steps, more give better candidates.
        0 to 18446744073709551615.
    num_attacks : int
        The number of vertices per attack, 0 or more. 0 gives the one empty
        attack; more than n gives no attack at all, and every step is then
        accepted.
    time_limit : int
        Seconds the call may run, counted from its start (building the attack
        lists included); tested only between steps, so a call overshoots by up
        to one step. 0 or less runs no step.
    iter_limit : int
        The search stops once its steps counter reaches this value (the
        counter can end one above it, having counted a step it did not run);
        0 or less runs no step.
    k_min : int
        The smallest shake size, 0 or more. A sweep starts only while it is at
        most the current weight; otherwise the steps counter still moves and
        nothing else happens.
    k_max : int
        The largest shake size. When it is below `k_min` no step runs, but the
        call still waits until `time_limit` has passed (unless `iter_limit` is
        0 or less).
    move_prob : float
        The probability that a candidate whose pair equals the current one
        goes on to the check on the intense list (a sideways move); 1 or more
        lets every such candidate on, 0 or less none. Rounded to single
        precision.
    tries : int
        Random attempts of a roulette check (see the module's help).
    num_alternatives_cutoff : int
        Attacks with fewer alternatives than this are checked exactly, the
        others by roulette; 0 to 4294967295.
    verbose : bool, default False
        Whether to print the search step by step.

    Returns
    -------
    labels : list of int
        The best labelling found (the greedy one when no step was accepted).
    fitness : tuple of (int, int)
        (count, weight): the greedy labelling's count on the intense list, or
        after an accepted step the local search's count on the lightweight
        list; and the weight.
    iterations : int
        The steps counter: one per step begun, also counting the steps not
        run because k exceeded the current weight or a limit was reached.
    total_time : float
        Seconds from the start of the call to its end, to the millisecond.
    time_to_best : float
        Seconds from the start to the last accepted improvement; 0.0 when
        there was none.

    Raises
    ------
    ValueError
        `k_min` is negative, or `num_attacks` is negative while the graph has
        a vertex.
    IndexError
        An adjacency list holds an entry that is not a vertex.
    MemoryError
        The attacks do not fit in memory.
    OverflowError
        A weight exceeds 2147483647.
    KeyboardInterrupt
        Ctrl-C during the call.

    Notes
    -----
    Prints the "There are ... attacks for neighborhood ..." line of
    `make_attacks_Ns` for every list gathered from neighbourhoods, whatever
    `verbose` says. With `verbose` true it also prints "Initial solution
    fitness: C W" for the greedy labelling, before every decision the step
    line "Ts iter: I k: K fit: C W new_fit: C2 W2" (T seconds since the start,
    I the steps counter, (C, W) the current pair, (C2, W2) the candidate's),
    and "after test: X" with the candidate's count X on the intense list.
    Draws for the samples of the lists, the starting check and every step.
    """
