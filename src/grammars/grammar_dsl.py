"""Building blocks for the grammars in this folder.

Each grammar.py builds its rules with these functions and prints the
grammar as JSON (the input format of tools/tsgen). A rule is a plain dict in
that format; a string stands for a literal token, and `sym('name')` for a
rule or token by name.
"""
import json


def _rule(r):
    if isinstance(r, str):
        return {'type': 'STRING', 'value': r}
    return r


def sym(name):
    return {'type': 'SYMBOL', 'name': name}


class _Symbols:
    """`S.name` is `sym('name')`."""

    def __getattr__(self, name):
        return sym(name)


S = _Symbols()


def pattern(source, flags=None):
    r = {'type': 'PATTERN', 'value': source}
    if flags:
        r['flags'] = flags
    return r


def blank():
    return {'type': 'BLANK'}


def seq(*members):
    return {'type': 'SEQ', 'members': [_rule(m) for m in members]}


def choice(*members):
    return {'type': 'CHOICE', 'members': [_rule(m) for m in members]}


def optional(r):
    return choice(r, blank())


def repeat(r):
    return {'type': 'REPEAT', 'content': _rule(r)}


def repeat1(r):
    return {'type': 'REPEAT1', 'content': _rule(r)}


def token(r):
    return {'type': 'TOKEN', 'content': _rule(r)}


def token_immediate(r):
    return {'type': 'IMMEDIATE_TOKEN', 'content': _rule(r)}


def prec(value, r):
    return {'type': 'PREC', 'value': value, 'content': _rule(r)}


def prec_left(value, r):
    return {'type': 'PREC_LEFT', 'value': value, 'content': _rule(r)}


def prec_right(value, r):
    return {'type': 'PREC_RIGHT', 'value': value, 'content': _rule(r)}


def prec_dynamic(value, r):
    return {'type': 'PREC_DYNAMIC', 'value': value, 'content': _rule(r)}


def alias(r, name, named=True):
    """Show `r` under `name`; `name` may be a `sym(...)` (named) or a string."""
    if isinstance(name, dict):
        return {'type': 'ALIAS', 'content': _rule(r), 'named': True, 'value': name['name']}
    return {'type': 'ALIAS', 'content': _rule(r), 'named': named, 'value': name}


def field(name, r):
    return {'type': 'FIELD', 'name': name, 'content': _rule(r)}


def grammar(name, rules, extras=(), externals=(), conflicts=(), word=None, inline=(),
            supertypes=()):
    """The grammar as a JSON-ready dict; `rules` is a list of (name, rule)."""
    out = {
        'name': name,
        'rules': {n: _rule(r) for n, r in rules},
        'extras': [_rule(r) for r in extras],
        'conflicts': [[c['name'] for c in group] for group in conflicts],
        'precedences': [],
        'externals': [_rule(r) for r in externals],
        'inline': [r['name'] for r in inline],
        'supertypes': [r['name'] for r in supertypes],
    }
    if word is not None:
        out['word'] = word['name']
    return out


def main(g):
    """Prints the grammar as JSON: `python3 grammar.py > grammar.json`."""
    print(json.dumps(g, indent=2, ensure_ascii=False))
