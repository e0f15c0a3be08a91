#!/usr/bin/env python3
"""Rerun the command-line examples of the README and put their real output in it.

Run from the repository root with the environment's interpreter:
  .venv/python3.8/bin/python scripts/rerun_readme.py
It replaces the output under each example command (the `make demo` run, the
`check` of a labelling given on standard input, the networkx example).
"""

import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BIN = os.path.dirname(sys.executable)
CITIES = "paris lyon\nlyon nice\nnice paris\nnice monaco\n"


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, check=False, **kw).stdout


def put(text, after, output):
    """Replace what follows ``after`` up to the closing fence with ``output``."""
    start = text.index(after) + len(after)
    return text[:start] + output + text[text.index("```", start) :]


def main():
    path = os.path.join(ROOT, "README.md")
    with open(path) as f:
        readme = f.read()
    quorvel = os.path.join(BIN, "quorvel")
    readme = put(
        readme,
        "$ quorvel solve grid-6x6 --attacks 2 --time-limit 5\n",
        run([quorvel, "solve", "grid-6x6", "--attacks", "2", "--time-limit", "5"]),
    )
    with tempfile.TemporaryDirectory() as directory:
        with open(os.path.join(directory, "cities.txt"), "w") as f:
            f.write(CITIES)
        readme = put(
            readme,
            "| quorvel check cities.txt - --attacks 1\n",
            run(
                [quorvel, "check", "cities.txt", "-", "--attacks", "1"],
                cwd=directory,
                input='{"paris": 2, "lyon": 0, "nice": 0, "monaco": 0}\n',
            ),
        )
    example = re.search(r"```python\n(import networkx as nx\n.*?)```\n\n```console\n", readme, re.S)
    readme = put(readme, example.group(0), run([sys.executable, "-c", example.group(1)]))
    with open(path, "w") as f:
        f.write(readme)
    return 0


if __name__ == "__main__":
    sys.exit(main())
