"""A small expression language used by the generator's unit tests: operator
precedence and associativity, fields, an alias, keywords through a word
token, a repetition and a hidden rule with fields."""
from tsgen.dsl import *

grammar = grammar(
    name='calc',
    version=(1, 2, 3),
    word='identifier',
    extras=[pattern(r'\s'), S.comment],
    inline=['_atom'],
    rules=[
        ('program', repeat(S._statement)),
        ('_statement', choice(S.assignment, S.print_statement)),
        ('assignment', seq(field('left', S.identifier), '=', field('right', S._expression), ';')),
        ('print_statement', seq('print', S._expression, ';')),
        ('_expression', choice(S.binary, S.unary, S.ternary, S._atom, S.call)),
        ('_atom', choice(S.identifier, S.number, S.parenthesized)),
        ('parenthesized', seq('(', S._expression, ')')),
        ('call', seq(field('function', S.identifier), '(', optional(S._arguments), ')')),
        ('_arguments', seq(field('argument', S._expression), repeat(seq(',', field('argument', S._expression))))),
        ('binary', choice(
            prec_left(1, seq(field('left', S._expression), field('operator', choice('+', '-')), field('right', S._expression))),
            prec_left(2, seq(field('left', S._expression), field('operator', choice('*', '/')), field('right', S._expression))),
            prec_right(3, seq(field('left', S._expression), field('operator', '^'), field('right', S._expression))),
        )),
        ('unary', prec(4, seq('-', S._expression))),
        ('ternary', prec_right(0, seq(S._expression, '?', S._expression, ':', S._expression))),
        ('identifier', pattern(r'[a-z_][a-z0-9_]*')),
        ('number', token(choice(pattern(r'\d+'), pattern(r'0x[0-9a-fA-F]+')))),
        ('comment', token(seq('#', pattern(r'.*')))),
    ])
