"""Entry points: grammar file -> parser.c text."""
import json
import os
import sys

from .prepare import Grammar, prepare
from .tables import build_tables
from .render import Renderer


def load_grammar_data(path):
    if path.endswith('.py'):
        from . import dsl
        return dsl.load_module(path)
    with open(path, encoding='utf-8') as f:
        return json.load(f)


def load_grammar(path):
    return Grammar(load_grammar_data(path))


def generate(grammar, validate=True, metadata=None, strict=False):
    g = prepare(grammar)
    t = build_tables(g)
    for names in t.unexpected_conflicts:
        sys.stderr.write('tsgen: %s: undeclared conflict between %s (kept as GLR actions)\n'
                         % (g.name, ', '.join(names)))
    if strict and t.unexpected_conflicts:
        from .prepare import GrammarError
        raise GrammarError('undeclared conflicts; list them in the grammar\'s conflicts')
    if validate:
        from .validate import validate_tables
        validate_tables(g, t)
    return Renderer(g, t, metadata if metadata is not None else grammar.version).render()


def generate_file(grammar_path, output, validate=True, json_output=None, strict=False):
    data = load_grammar_data(grammar_path)
    if json_output:
        from .dsl import write_json
        write_json(data, json_output)
    grammar = Grammar(data)
    text = generate(grammar, validate=validate, metadata=grammar.version, strict=strict)
    tmp = output + '.tmp'
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    with open(tmp, 'w', encoding='utf-8', newline='\n') as f:
        f.write(text)
    os.replace(tmp, output)
