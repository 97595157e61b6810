"""Entry points: grammar file -> parser.c text."""
import json
import os

from .prepare import Grammar, prepare
from .tables import build_tables
from .render import Renderer


def load_grammar(path):
    if path.endswith('.py'):
        from . import dsl
        return Grammar(dsl.load_module(path))
    return Grammar.from_json_file(path)


def generate(grammar, validate=True, metadata=(0, 0, 0)):
    g = prepare(grammar)
    t = build_tables(g)
    if validate:
        from .validate import validate_tables
        validate_tables(g, t)
    return Renderer(g, t, metadata).render()


def generate_file(grammar_path, output, validate=True, json_output=None):
    grammar = load_grammar(grammar_path)
    text = generate(grammar, validate=validate, metadata=getattr(grammar, 'version', (0, 0, 0)))
    tmp = output + '.tmp'
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    with open(tmp, 'w', encoding='utf-8', newline='\n') as f:
        f.write(text)
    os.replace(tmp, output)
