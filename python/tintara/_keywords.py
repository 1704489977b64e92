"""A misspelt keyword named, with the one that was meant.

Called with a keyword they do not take, the compiled functions answer with
pybind11's list of overloads and their types, where the misspelling is hard
to find; the checks here say instead which keyword is unknown and which
declared one is nearest it. The declared keywords are read from each
function's own signature (a compiled function's is the first line of its
docstring), so they are never listed twice.
"""

import difflib
import functools
import inspect
import re

# "__init__(self: tintara._tintara.Engine, profile: object, positive: bool = False, *, ...)"
_PARAMETER = re.compile(r"[(,]\s*(\w+)\s*:")


def declared_keywords(function):
    """The names function takes as keywords."""
    try:
        parameters = inspect.signature(function).parameters.values()
    except (TypeError, ValueError):
        first = (function.__doc__ or "").split("\n", 1)[0]
        return [name for name in _PARAMETER.findall(first) if name != "self"]
    kinds = (inspect.Parameter.POSITIONAL_OR_KEYWORD, inspect.Parameter.KEYWORD_ONLY)
    return [p.name for p in parameters if p.kind in kinds]


def unknown_keyword(keyword, declared):
    """The TypeError for keyword, which is none of declared."""
    near = difflib.get_close_matches(keyword, declared, n=1, cutoff=0.6)
    hint = "did you mean " + near[0] + "?" if near else "it takes " + ", ".join(declared)
    return TypeError("unexpected keyword '" + keyword + "' (" + hint + ")")


def checked(function):
    """function, refusing a keyword it does not declare with unknown_keyword's
    error before it is called."""
    declared = declared_keywords(function)

    @functools.wraps(function)
    def call(*args, **kwargs):
        for keyword in kwargs:
            if keyword not in declared:
                raise unknown_keyword(keyword, declared)
        return function(*args, **kwargs)

    return call


def check_class(cls):
    """cls with its constructor checked."""
    cls.__init__ = checked(cls.__init__)
    return cls
