"""Writing grammars in Python.

A grammar module defines a module-level ``grammar`` built with ``grammar()``:

    from tsgen.dsl import *

    grammar = grammar(
        name='example',
        version=(0, 1, 0),
        extras=[pattern(r'\\s'), S.comment],
        word='identifier',
        rules=[
            ('program', repeat(S.statement)),
            ('statement', seq(S.identifier, '=', S.number, ';')),
            ('identifier', pattern(r'[a-z_]+')),
            ('number', token(pattern(r'\\d+'))),
            ('comment', token(seq('#', pattern(r'.*')))),
        ])

Plain strings are literal tokens, ``pattern()`` is a regular expression,
``S.name`` refers to a rule or external token.  The first rule is the start
rule.  ``grammar()`` returns the same structure as a grammar.json file.
"""
import importlib.util
import json
import os

__all__ = ['S', 'sym', 'pattern', 'blank', 'seq', 'choice', 'repeat', 'repeat1', 'optional',
           'token', 'token_immediate', 'prec', 'prec_left', 'prec_right', 'prec_dynamic',
           'alias', 'field', 'grammar']


class _Symbol(dict):
    pass


class _SymbolFactory:
    def __getattr__(self, name):
        if name.startswith('__'):
            raise AttributeError(name)
        return sym(name)


S = _SymbolFactory()


def sym(name):
    return _Symbol(type='SYMBOL', name=name)


def _rule(x):
    if isinstance(x, str):
        return {'type': 'STRING', 'value': x}
    if isinstance(x, dict):
        return x
    raise TypeError('not a rule: %r' % (x,))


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


def optional(rule):
    return choice(rule, blank())


def repeat(rule):
    return {'type': 'REPEAT', 'content': _rule(rule)}


def repeat1(rule):
    return {'type': 'REPEAT1', 'content': _rule(rule)}


def token(rule):
    return {'type': 'TOKEN', 'content': _rule(rule)}


def token_immediate(rule):
    return {'type': 'IMMEDIATE_TOKEN', 'content': _rule(rule)}


def _prec(kind, args):
    if len(args) == 1:
        value, rule = 0, args[0]
    else:
        value, rule = args
    return {'type': kind, 'value': value, 'content': _rule(rule)}


def prec(*args):
    """prec(value, rule)"""
    return _prec('PREC', args)


def prec_left(*args):
    """prec_left([value,] rule)"""
    return _prec('PREC_LEFT', args)


def prec_right(*args):
    """prec_right([value,] rule)"""
    return _prec('PREC_RIGHT', args)


def prec_dynamic(value, rule):
    return {'type': 'PREC_DYNAMIC', 'value': value, 'content': _rule(rule)}


def alias(rule, name):
    """alias(rule, S.name) shows the rule as the named node ``name``;
    alias(rule, 'text') shows it as an anonymous node."""
    if isinstance(name, _Symbol):
        return {'type': 'ALIAS', 'content': _rule(rule), 'named': True, 'value': name['name']}
    return {'type': 'ALIAS', 'content': _rule(rule), 'named': False, 'value': name}


def field(name, rule):
    return {'type': 'FIELD', 'name': name, 'content': _rule(rule)}


def _names(items):
    out = []
    for x in items or []:
        out.append(x['name'] if isinstance(x, dict) else x)
    return out


def grammar(name, rules, extras=None, externals=(), word=None, conflicts=(), inline=(),
            supertypes=(), precedences=(), version=(0, 0, 0)):
    if isinstance(rules, dict):
        rules = list(rules.items())
    data = {
        'name': name,
        'rules': {n: _rule(r) for n, r in rules},
        'extras': [_rule(r) for r in (extras if extras is not None else [pattern(r'\s')])],
        'conflicts': [_names(c) for c in conflicts],
        'precedences': [[_rule(e) for e in lst] for lst in precedences],
        'externals': [_rule(r) for r in externals],
        'inline': _names(inline),
        'supertypes': _names(supertypes),
        'version': list(version),
    }
    if word is not None:
        data['word'] = word['name'] if isinstance(word, dict) else word
    if len(data['rules']) != len(rules):
        raise ValueError('duplicate rule name in grammar %r' % name)
    return data


def load_module(path):
    """Imports a grammar module and returns its grammar data."""
    spec = importlib.util.spec_from_file_location(
        'tsgen_grammar_' + os.path.splitext(os.path.basename(path))[0], path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    data = getattr(module, 'grammar', None)
    if not isinstance(data, dict):
        raise ValueError('%s does not define a grammar' % path)
    return data


def write_json(data, path):
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, 'w', encoding='utf-8', newline='\n') as f:
        json.dump(data, f, indent=2, sort_keys=False)
        f.write('\n')
