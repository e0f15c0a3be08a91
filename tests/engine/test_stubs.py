"""The installed type stubs against the signatures the compiled modules show.

stubtest (``make typecheck``) finds every stub name at run time, but it cannot
read the signatures of compiled functions; they are compared here with the
first line of each function's docstring, where the binding writes them.
"""

import ast
import os

import pytest

import quorvel
import quorvel_tools
from quorvel_tools import _native

STUBS = {
    quorvel: os.path.join(os.path.dirname(quorvel.__file__), "quorvel-stubs", "__init__.pyi"),
    _native: os.path.join(os.path.dirname(quorvel_tools.__file__), "_native.pyi"),
}

# A stub may name the sequence a list parameter accepts; the binding shows the
# list it makes of it.  Built-in and typing spellings of a generic are one.
SAME = {"List": "list", "Sequence": "list", "Tuple": "tuple", "Dict": "dict", "Set": "set"}


def spell(node):
    """A type expression as text, with SAME applied; a Union as its sorted members."""
    if isinstance(node, ast.Name):
        return SAME.get(node.id, node.id)
    if isinstance(node, ast.Attribute):  # a bound class, shown by its qualified name
        return node.attr
    if isinstance(node, ast.Constant) and node.value is None:
        return "None"
    if type(node).__name__ == "Index":  # Python 3.8 wraps a subscript's slice
        return spell(node.value)
    if isinstance(node, ast.Tuple):
        return ", ".join(spell(e) for e in node.elts)
    if isinstance(node, ast.Subscript):
        if spell(node.value) == "Union":
            return "Union[%s]" % ", ".join(sorted(spell(node.slice).split(", ")))
        return "%s[%s]" % (spell(node.value), spell(node.slice))
    raise AssertionError("unexpected type expression: " + ast.dump(node))


def signature(function):
    """Parameters [(name, type, default)] and result type of a def node."""
    args = function.args
    defaults = [None] * (len(args.args) - len(args.defaults)) + [ast.literal_eval(d) for d in args.defaults]
    params = [(a.arg, spell(a.annotation), d) for a, d in zip(args.args, defaults)]
    return params, spell(function.returns)


def stub_functions(module):
    with open(STUBS[module]) as f:
        tree = ast.parse(f.read())
    return {node.name: node for node in tree.body if isinstance(node, ast.FunctionDef)}


def runtime_functions(module):
    # The binding's first docstring line is "name(params) -> result".  Bound
    # classes are stubtest's to compare.
    return {
        name: ast.parse("def %s: ..." % getattr(module, name).__doc__.splitlines()[0]).body[0]
        for name in vars(module)
        if not name.startswith("_") and callable(getattr(module, name)) and not isinstance(getattr(module, name), type)
    }


@pytest.mark.parametrize("module", list(STUBS), ids=lambda m: m.__name__)
def test_stubs_match_the_compiled_signatures(module):
    stubs = stub_functions(module)
    runtime = runtime_functions(module)
    assert sorted(stubs) == sorted(runtime)
    for name in stubs:
        (stub_params, stub_result), (params, result) = signature(stubs[name]), signature(runtime[name])
        assert stub_result == result, name
        assert [(p, default) for p, _, default in stub_params] == [(p, default) for p, _, default in params], name
        for (p, stub_type, _), (_, shown, _) in zip(stub_params, params):
            # A stub's Union widens what the binding shows (str or bytes for a path).
            assert shown == stub_type or shown in stub_type[len("Union[") : -1].split(", "), (name, p)
