"""The Terraform configuration grammar: one node type per top-level block
keyword (resource_block, data_block, ...), block bodies of attributes and
nested blocks, and the full expression language: literals, quoted templates
and heredocs with interpolations and directives, tuples and objects,
function calls (also provider::name::function), for-expressions,
conditionals, operators, attribute and index traversals and splats.

String and heredoc delimiters, literal chunks and template delimiters come
from the external scanner (scanner.c), in the order of EXTERNALS.

Rule order matters: literal_value is declared before template_expr (a lower
symbol id), and where a quoted string of literal chunks could be either (the
declared conflict) the literal_value reading is kept.

tools/gen_grammars.py turns this module into parser.c with tools/tsgen.
"""
from tsgen.dsl import (S, choice, field, grammar, optional, pattern, prec, prec_dynamic,
                         prec_left, prec_right, repeat, repeat1, seq, sym, token)

TWO_LABELS = ['resource', 'data', 'ephemeral', 'action', 'store', 'orchestrate', 'list']
ONE_LABEL = ['variable', 'output', 'module', 'provider', 'check', 'run', 'mock_provider',
             'component', 'identity_token', 'deployment', 'deployment_group', 'publish_output',
             'upstream_input']
NO_LABEL = ['locals', 'terraform', 'moved', 'import', 'removed', 'variables', 'override_resource',
            'override_data', 'override_module', 'required_providers']

# Keyword order fixes the token numbering of the keywords.
KEYWORDS = ['resource', 'data', 'variable', 'output', 'module', 'provider', 'locals',
            'terraform', 'moved', 'import', 'check', 'removed', 'ephemeral', 'action', 'run',
            'mock_provider', 'variables', 'override_resource', 'override_data',
            'override_module', 'component', 'required_providers', 'identity_token', 'store',
            'deployment', 'deployment_group', 'orchestrate', 'publish_output',
            'upstream_input', 'list']

EXTERNALS = [
    S._quoted_template_start,
    S._quoted_template_end,
    S._template_literal_chunk,
    S._template_interpolation_start,
    S._template_interpolation_end,
    S._template_directive_start,
    S._template_directive_end,
    S.heredoc_identifier,
]

PREC = {
    'conditional': 1,
    '||': 2,
    '&&': 3,
    'equality': 4,
    'comparison': 5,
    'additive': 6,
    'multiplicative': 7,
    'unary': 8,
    'traversal': 9,
}

ID_START = (r'A-Z_a-z\u00C0-\u00D6\u00D8-\u00F6\u00F8-\u02FF\u0370-\u037D\u037F-\u1FFF'
            r'\u200C-\u200D\u2070-\u218F\u2C00-\u2FEF\u3001-\uD7FF\uF900-\uFDCF\uFDF0-\uFFFD')
ID_CONTINUE = ID_START + r'\-0-9\u00B7\u0300-\u036F\u203F-\u2040'


def keyword_block(keyword):
    # A label may be written without quotes (variable region {}), as HCL
    # allows; reading it here spares the parser an error recovery per block.
    label = choice(S.string_lit, S.identifier)
    if keyword in TWO_LABELS:
        labels = [field('type', label), field('name', label)]
    elif keyword in ONE_LABEL:
        labels = [field('name', label)]
    else:
        labels = []
    return ('%s_block' % keyword, seq(keyword, *labels, field('body', S.block_body)))


def template_body():
    return repeat1(choice(S._template_literal_chunk, S.template_interpolation,
                          S.template_directive))


def directive(keyword, *rest):
    """%{ [~] keyword rest... [~] } around a directive's head."""
    return [S._template_directive_start, optional(S.strip_marker), keyword, *rest,
            optional(S.strip_marker), S._template_directive_end]


def binary(level, operators):
    return prec_left(level, seq(field('left', S.expression),
                                field('operator', choice(*operators)),
                                field('right', S.expression)))


FOR_KEY_VALUE = [optional(field('key', seq(S.identifier, ','))), field('value', S.identifier)]

RULES = [
    ('config_file', repeat(choice(*[sym('%s_block' % k) for k in KEYWORDS]))),
    *[keyword_block(k) for k in KEYWORDS],

    ('block_body', seq('{', optional(S._block_body_inner), '}')),
    ('_block_body_inner', repeat1(S._body_item)),
    ('_body_item', choice(S.attribute, S.block)),
    ('attribute', seq(field('name', S.identifier), '=', field('value', S.expression),
                      optional(S._newline_or_end))),
    ('block', seq(field('type', S.identifier),
                  repeat(field('label', choice(S.identifier, S.string_lit))),
                  field('body', S.block_body))),

    ('expression', choice(S.literal_value, S.template_expr, S.collection_value, S.variable_expr,
                          S.function_call, S.for_expr, S.operation, S.conditional,
                          S.paren_expr, S._expr_with_traversal)),
    ('paren_expr', seq('(', S.expression, ')')),
    ('_expr_with_traversal', prec_left(PREC['traversal'], seq(
        S.expression, choice(S.get_attr, S.index, S.splat)))),

    # A quoted string of literal chunks reads both as string_lit and as
    # quoted_template; the string_lit reading must win whichever stack version
    # the runtime happens to keep when the two meet, so it carries a dynamic
    # precedence.
    ('literal_value', choice(S.numeric_lit, S.bool_lit, S.null_lit,
                             prec_dynamic(1, S.string_lit))),
    ('string_lit', seq(S._quoted_template_start, optional(S._string_lit_content),
                       S._quoted_template_end)),
    ('_string_lit_content', repeat1(S._template_literal_chunk)),

    ('template_expr', choice(S.quoted_template, S.heredoc_template)),
    ('quoted_template', seq(S._quoted_template_start, S._quoted_template_body,
                            S._quoted_template_end)),
    ('_quoted_template_body', template_body()),
    ('heredoc_template', seq(S.heredoc_identifier, optional(S._heredoc_body),
                             S.heredoc_identifier)),
    ('_heredoc_body', template_body()),
    ('template_interpolation', seq(
        S._template_interpolation_start, optional(S.strip_marker), optional(S.expression),
        optional(S.strip_marker), S._template_interpolation_end)),
    ('template_directive', choice(S.template_for, S.template_if)),
    ('template_for', seq(
        *directive('for', *FOR_KEY_VALUE, 'in', field('collection', S.expression)),
        optional(S._quoted_template_body),
        *directive('endfor'))),
    ('template_if', seq(
        *directive('if', field('condition', S.expression)),
        optional(S._quoted_template_body),
        optional(seq(*directive('else'), optional(S._quoted_template_body))),
        *directive('endif'))),

    ('variable_expr', S.identifier),
    ('function_call', seq(field('name', S.function_name), '(', optional(S.function_arguments),
                          ')')),
    ('function_name', seq(S.identifier, optional(seq('::', S.identifier,
                                                     optional(seq('::', S.identifier)))))),
    ('function_arguments', seq(S.expression, repeat(seq(',', S.expression)),
                               optional(choice(',', '...')))),

    ('for_expr', choice(S.for_tuple_expr, S.for_object_expr)),
    ('for_tuple_expr', seq('[', S._for_intro, S.expression, optional(S._for_cond), ']')),
    ('for_object_expr', seq('{', S._for_intro, field('key', S.expression), '=>',
                            field('value', S.expression), optional('...'),
                            optional(S._for_cond), '}')),
    ('_for_intro', seq('for', *FOR_KEY_VALUE, 'in', field('collection', S.expression), ':')),
    ('_for_cond', seq('if', S.expression)),

    ('operation', choice(S.unary_operation, S.binary_operation)),
    ('unary_operation', prec(PREC['unary'], seq(field('operator', choice('-', '!')),
                                                field('operand', S.expression)))),
    ('binary_operation', choice(
        binary(PREC['||'], ['||']),
        binary(PREC['&&'], ['&&']),
        binary(PREC['equality'], ['==', '!=']),
        binary(PREC['comparison'], ['>', '>=', '<', '<=']),
        binary(PREC['additive'], ['+', '-']),
        binary(PREC['multiplicative'], ['*', '/', '%']))),
    ('conditional', prec_right(PREC['conditional'], seq(
        field('condition', S.expression), '?', field('true_val', S.expression), ':',
        field('false_val', S.expression)))),

    ('collection_value', choice(S.tuple, S.object)),
    ('tuple', seq('[', optional(seq(S.expression, repeat(seq(',', S.expression)),
                                    optional(','))), ']')),
    ('object', seq('{', optional(seq(S.object_elem, repeat(seq(optional(','), S.object_elem)),
                                     optional(','))), '}')),
    ('object_elem', seq(field('key', S.expression), choice('=', ':'),
                        field('value', S.expression))),
    ('index', choice(seq('[', field('key', S.expression), ']'),
                     seq('.', field('key', S.numeric_lit)))),
    ('get_attr', seq('.', field('name', S.identifier))),
    ('splat', choice(S.attr_splat, S.full_splat)),
    ('attr_splat', prec_right(0, seq('.', '*', repeat(choice(S.get_attr, S.index))))),
    ('full_splat', prec_right(0, seq('[', '*', ']', repeat(choice(S.get_attr, S.index))))),

    ('identifier', token(seq(pattern('[%s]' % ID_START), repeat(pattern('[%s]' % ID_CONTINUE))))),
    ('numeric_lit', token(choice(pattern(r'[0-9]+(\.[0-9]+)?([eE][+-]?[0-9]+)?'),
                                 pattern(r'0x[0-9a-fA-F]+')))),
    ('bool_lit', choice('true', 'false')),
    ('null_lit', 'null'),
    ('strip_marker', '~'),
    ('_newline_or_end', pattern(r'\n+')),
    ('comment', token(choice(
        seq('#', pattern(r'.*')),
        seq('//', pattern(r'.*')),
        seq('/*', pattern(r'[^*]*\*+([^/*][^*]*\*+)*'), '/')))),
]

grammar = grammar(
    name='terraform',
    version=(0, 0, 1),
    rules=RULES,
    extras=[pattern(r'[\t\n\v\f\r ]'), S.comment],
    externals=EXTERNALS,
    conflicts=[[S.string_lit, S.quoted_template], [S.variable_expr, S.function_name]],
    word=S.identifier,
)
