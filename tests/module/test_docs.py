"""The reference page docs/reference.md against the module and its stubs.

Each function's section is its stub docstring under the signature the module
shows, and its example, run in a fresh interpreter (the module's generator
seeded as at any import), prints exactly what the page says.
"""

import ast
import os
import re
import subprocess
import sys

import pytest

import quorvel

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PAGE = os.path.join(ROOT, "docs", "reference.md")
STUB = os.path.join(ROOT, "src", "quorvel-stubs", "__init__.pyi")

FUNCTIONS = sorted(name for name in vars(quorvel) if not name.startswith("_") and callable(getattr(quorvel, name)))

# Runs the doctest read from standard input; prints the failures and a last
# line "attempted N failed M".
RUNNER = r"""
import doctest, sys
test = doctest.DocTestParser().get_doctest(sys.stdin.read(), {}, sys.argv[1], "reference.md", 0)
runner = doctest.DocTestRunner(optionflags=0)
result = runner.run(test, out=sys.stdout.write)
print("attempted %d failed %d" % (result.attempted, result.failed))
"""


def read_page():
    with open(PAGE, encoding="utf-8") as f:
        return f.read()


def sections():
    """{function name: its section's text} for every `### `name`` heading."""
    parts = re.split(r"^### `(\w+)`\n", read_page(), flags=re.M)
    return dict(zip(parts[1::2], parts[2::2]))


def blocks(text, language):
    return re.findall(r"^```%s\n(.*?)^```$" % language, text, flags=re.M | re.S)


def stub_docstrings():
    with open(STUB, encoding="utf-8") as f:
        tree = ast.parse(f.read())
    functions = {n.name: ast.get_docstring(n, clean=True) for n in tree.body if isinstance(n, ast.FunctionDef)}
    return ast.get_docstring(tree, clean=True), functions


def run_doctest(text, name, cwd):
    """(attempted, failed, report) of the doctest `text` run in a fresh interpreter."""
    done = subprocess.run(
        [sys.executable, "-c", RUNNER, name], input=text, cwd=str(cwd), capture_output=True, text=True, timeout=120
    )
    assert done.returncode == 0, done.stderr
    last = done.stdout.rstrip("\n").splitlines()[-1].split()
    return int(last[1]), int(last[3]), done.stdout


def test_every_function_has_one_section_with_one_example():
    found = sections()
    assert sorted(found) == FUNCTIONS
    for name, text in found.items():
        assert len(blocks(text, "text")) == 1, name
        assert len(blocks(text, "python")) == 1, name


def test_the_page_carries_the_stub_docstrings_under_the_shown_signatures():
    module_doc, docs = stub_docstrings()
    assert sorted(docs) == FUNCTIONS
    # docs/update_reference.py copies the stub docstrings into the page.
    assert "\n## The module\n\n" + module_doc + "\n\n## Functions\n" in read_page(), "run docs/update_reference.py"
    for name, text in sections().items():
        signature = getattr(quorvel, name).__doc__.splitlines()[0]
        assert blocks(text, "text")[0] == signature + "\n\n" + docs[name] + "\n", "run docs/update_reference.py"


def numpydoc_entries(doc, section):
    """Names of the entries ("name : type") of a numpydoc section, in order."""
    match = re.search(r"^%s\n-+\n(.*?)(?=^\w[\w ]*\n-+\n|\Z)" % section, doc, flags=re.M | re.S)
    assert match, section
    return [line.split(" : ")[0] for line in match.group(1).splitlines() if line and not line.startswith(" ")]


@pytest.mark.parametrize("name", FUNCTIONS)
def test_docstrings_document_the_parameters_in_order_with_their_defaults(name):
    with open(STUB, encoding="utf-8") as f:
        node = next(n for n in ast.parse(f.read()).body if isinstance(n, ast.FunctionDef) and n.name == name)
    doc = ast.get_docstring(node, clean=True)
    params = [a.arg for a in node.args.args]
    assert numpydoc_entries(doc, "Parameters") == params
    assert numpydoc_entries(doc, "Returns")
    defaults = dict(zip(params[len(params) - len(node.args.defaults) :], node.args.defaults))
    for param, default in defaults.items():
        assert re.search(r"^%s : .*, default %r$" % (param, ast.literal_eval(default)), doc, flags=re.M), param


@pytest.mark.parametrize("name", FUNCTIONS)
def test_the_example_prints_what_the_page_shows(name, tmp_path):
    example = blocks(sections()[name], "python")[0]
    attempted, failed, report = run_doctest(example, name, tmp_path)
    assert failed == 0, report
    assert attempted == len(re.findall(r"^>>> ", example, flags=re.M))


def test_a_wrong_output_is_caught(tmp_path):
    attempted, failed, _ = run_doctest(
        ">>> import quorvel\n>>> quorvel.calc_num_combinations(5, 2)\n11\n", "x", tmp_path
    )
    assert (attempted, failed) == (2, 1)
