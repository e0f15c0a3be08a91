"""Copy the stub docstrings into docs/reference.md.

Rewrites the module text (between "## The module" and "## Functions") and
each function's ```text block (its signature as the installed module shows
it, then its stub docstring); headings, the introduction and the examples are
left as they stand.  Run after editing a docstring in
src/quorvel-stubs/__init__.pyi:

    .venv/python3.8/bin/python docs/update_reference.py
"""

import ast
import os
import re

import quorvel

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PAGE = os.path.join(ROOT, "docs", "reference.md")
STUB = os.path.join(ROOT, "src", "quorvel-stubs", "__init__.pyi")


def main() -> None:
    """Rewrite the page in place.

    Raises
    ------
    ValueError
        The page lacks the module section or a function's ```text block.
    """
    with open(STUB, encoding="utf-8") as f:
        tree = ast.parse(f.read())
    module_doc = ast.get_docstring(tree, clean=True)
    with open(PAGE, encoding="utf-8") as f:
        page = f.read()

    head, sep, rest = page.partition("\n## The module\n\n")
    _, sep2, functions = rest.partition("\n## Functions\n")
    if not sep or not sep2:
        raise ValueError("{}: no '## The module' section followed by '## Functions'".format(PAGE))
    page = head + sep + str(module_doc) + "\n" + sep2 + functions

    for node in tree.body:
        if not isinstance(node, ast.FunctionDef):
            continue
        signature = str(getattr(quorvel, node.name).__doc__).splitlines()[0]
        text = "```text\n{}\n\n{}\n```".format(signature, ast.get_docstring(node, clean=True))
        pattern = re.compile(r"(^### `%s`\n\n)```text\n.*?^```$" % re.escape(node.name), flags=re.M | re.S)
        page, found = pattern.subn(lambda m: m.group(1) + text, page)
        if found != 1:
            raise ValueError("{}: no ```text block under the heading of {}".format(PAGE, node.name))

    with open(PAGE, "w", encoding="utf-8") as f:
        f.write(page)


if __name__ == "__main__":
    main()
