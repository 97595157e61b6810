"""The Markdown block grammar: CommonMark's block structure plus pipe tables,
task list markers, front matter, sections that nest by ATX heading level, and
one-line directive comments.

Inline content is not parsed: the text of a paragraph or heading is one
`inline` node of plain tokens. Every token that depends on line structure or
indentation comes from the external scanner (scanner.c), in the order of
`EXTERNALS` below, which the scanner's token enum mirrors.

tools/gen_grammars.py turns this module into parser.c with tools/tsgen.

Conflicts resolved by precedence, all towards the longer reading:
  - a section's item list continues while blocks follow (prec_right on each
    section rule), so blocks after a heading belong to its section and a
    deeper heading opens a section inside the nearest shallower one;
  - the blocks before the first heading, a list's items, a block quote's
    blocks, an indented code block's chunks and blank lines, and every
    trailing optional block_continuation extend as far as they can
    (prec_right);
  - a list item that starts with two blank lines takes the second one as its
    own (prec 1) rather than as a block of its content;
  - after an ATX marker, blanks belong to the heading's separator rather
    than to its text (prec 1 on _atx_heading_content);
  - '[x]' / '[ ]' right after a list marker and followed by blanks is a task
    marker rather than paragraph text (prec 1 on the task marker rules);
  - in an info string, braces, the language and the blanks after leading
    braces take what they can before the rest begins (prec 1 on info_string
    and language);
  - a pipe table row that begins with blanks and "|" has a leading pipe, not
    an empty first cell (prec 1);
  - a pipe table cell takes the blanks that follow its text, a table takes
    every following row, and a label or title takes every further piece
    (prec_right).
"""
import html.entities

from tsgen.dsl import (S, alias, blank, choice, field, grammar, optional, pattern,
                         prec, prec_dynamic, prec_right, repeat, repeat1, seq, sym, token)

PUNCTUATION = ['[', ']', '<', '>', '!', '"', '#', '$', '%', '&', "'", '*', '+', ',', '-',
               '.', '/', ':', ';', '=', '?', '@', '\\', '^', '_', '`', '{', '|', '}', '~',
               '(', ')']


def punctuation_except(*excluded):
    return [p for p in PUNCTUATION if p not in excluded]


EXTERNALS = [
    S._line_ending,
    S._soft_line_ending,
    S._block_close,
    S.block_continuation,
    S.block_quote_marker,
    S._indented_chunk_start,
    S.atx_h1_marker,
    S.atx_h2_marker,
    S.atx_h3_marker,
    S.atx_h4_marker,
    S.atx_h5_marker,
    S.atx_h6_marker,
    S.setext_h1_underline,
    S.setext_h2_underline,
    S._thematic_break,
    S._list_marker_minus,
    S._list_marker_plus,
    S._list_marker_star,
    S._list_marker_parenthesis,
    S._list_marker_dot,
    S._list_marker_minus_dont_interrupt,
    S._list_marker_plus_dont_interrupt,
    S._list_marker_star_dont_interrupt,
    S._list_marker_parenthesis_dont_interrupt,
    S._list_marker_dot_dont_interrupt,
    S._fenced_code_block_start_backtick,
    S._fenced_code_block_start_tilde,
    S._blank_line_start,
    S._fenced_code_block_end_backtick,
    S._fenced_code_block_end_tilde,
    S._html_block_1_start,
    S._html_block_1_end,
    S._html_block_2_start,
    S._html_block_3_start,
    S._html_block_4_start,
    S._html_block_5_start,
    S._html_block_6_start,
    S._html_block_7_start,
    S._close_block,
    S._no_indented_chunk,
    S._error,
    S._trigger_error,
    S._eof,
    S.minus_metadata,
    S.plus_metadata,
    S._pipe_table_start,
    S._pipe_table_line_ending,
    S._directive_comment_start,
]

# The HTML5 named character references whose names end in ";".
ENTITY_NAMES = sorted(name for name in html.entities.html5 if name.endswith(';'))

REFERENCES = [S.backslash_escape, S.entity_reference, S.numeric_character_reference]

LINE_END = choice(S._newline, S._eof)

LIST_KINDS = ['plus', 'minus', 'star', 'dot', 'parenthesis']

SECTION_RULES = []
for level in range(1, 7):
    deeper = [alias(sym('_section%d' % d), S.section) for d in range(level + 1, 7)]
    items = choice(*(deeper + [S._block_not_section])) if deeper else S._block_not_section
    SECTION_RULES.append(('_section%d' % level, prec_right(0, seq(
        alias(sym('_atx_heading%d' % level), S.atx_heading),
        repeat(items)))))

ATX_RULES = [('_atx_heading%d' % level, prec(1, seq(
    sym('atx_h%d_marker' % level),
    optional(S._atx_heading_content),
    S._newline))) for level in range(1, 7)]

LIST_RULES = []
for kind in LIST_KINDS:
    LIST_RULES.append(('_list_%s' % kind, prec_right(0, repeat1(
        alias(sym('_list_item_%s' % kind), S.list_item)))))
for kind in LIST_KINDS:
    LIST_RULES.append(('list_marker_%s' % kind, choice(
        sym('_list_marker_%s' % kind),
        sym('_list_marker_%s_dont_interrupt' % kind))))
for kind in LIST_KINDS:
    LIST_RULES.append(('_list_item_%s' % kind, prec_right(0, seq(
        sym('list_marker_%s' % kind),
        optional(S.block_continuation),
        S._list_item_content,
        S._block_close,
        optional(S.block_continuation)))))


def html_block(n, end_part):
    body = repeat1(choice(S._line, S._newline, end_part))
    return ('_html_block_%d' % n, prec_right(0, seq(
        sym('_html_block_%d_start' % n),
        optional(body),
        S._block_close,
        optional(S.block_continuation))))


def fence(kind):
    start = sym('_fenced_code_block_start_%s' % kind)
    end = sym('_fenced_code_block_end_%s' % kind)
    return seq(
        alias(start, S.fenced_code_block_delimiter),
        optional(S._whitespace),
        optional(S.info_string),
        S._newline,
        optional(S.code_fence_content),
        optional(seq(alias(end, S.fenced_code_block_delimiter), S._close_block, S._newline)),
        S._block_close)


TITLE_BREAK = prec_right(0, seq(S._soft_line_break,
                                optional(seq(S._soft_line_break, S._trigger_error))))


def title_pieces(*excluded):
    return repeat(choice(S._word, S._whitespace, TITLE_BREAK, *REFERENCES,
                         *punctuation_except(*excluded)))


BARE_DESTINATION_PIECE = [S._word, *REFERENCES, S._link_destination_parenthesis]

RULES = [
    ('document', seq(
        optional(choice(S.minus_metadata, S.plus_metadata)),
        optional(alias(prec_right(0, repeat1(S._block_not_section)), S.section)),
        repeat(S.section))),

    ('backslash_escape', S._backslash_escape),
    ('_backslash_escape', pattern(r'\\[!-/:-@\[-`{-~]')),
    ('entity_reference', token(seq('&', choice(*ENTITY_NAMES)))),
    ('numeric_character_reference', token(seq(
        '&#', choice(pattern(r'[0-9]{1,7}'), pattern(r'[xX][0-9a-fA-F]{1,6}')), ';'))),

    ('link_label', prec_right(0, seq('[', repeat1(choice(
        S._word, S._whitespace, S._soft_line_break, *REFERENCES,
        *punctuation_except('[', ']'))), ']'))),
    ('link_destination', prec_dynamic(10, choice(
        seq('<', repeat(choice(S._word, S._whitespace, *REFERENCES,
                               *punctuation_except('<', '>'))), '>'),
        prec_right(0, seq(
            choice(*BARE_DESTINATION_PIECE, *punctuation_except('<', '(', ')')),
            repeat(choice(*BARE_DESTINATION_PIECE, *punctuation_except('(', ')')))))))),
    ('_link_destination_parenthesis', seq(
        '(', repeat(choice(*BARE_DESTINATION_PIECE, *punctuation_except('(', ')'))), ')')),
    ('link_title', choice(
        seq('"', title_pieces('"'), '"'),
        seq("'", title_pieces("'"), "'"),
        seq('(', title_pieces('(', ')'), ')'))),

    ('_block', choice(S._block_not_section, S.section)),
    ('_block_not_section', choice(
        S.directive_comment,
        alias(S._setext_heading1, S.setext_heading),
        alias(S._setext_heading2, S.setext_heading),
        S.paragraph,
        S.indented_code_block,
        S.block_quote,
        S.thematic_break,
        S.list,
        S.fenced_code_block,
        S._blank_line,
        S.html_block,
        S.link_reference_definition,
        S.pipe_table)),
    ('directive_comment', seq(S._directive_comment_start, LINE_END)),

    ('section', choice(*[sym('_section%d' % n) for n in range(1, 7)])),
    *SECTION_RULES,

    ('thematic_break', seq(S._thematic_break, LINE_END)),
    *ATX_RULES,
    ('_atx_heading_content', prec(1, seq(
        optional(S._whitespace), field('heading_content', alias(S._line, S.inline))))),
    ('_setext_heading1', seq(field('heading_content', S.paragraph), S.setext_h1_underline,
                             LINE_END)),
    ('_setext_heading2', seq(field('heading_content', S.paragraph), S.setext_h2_underline,
                             LINE_END)),

    ('indented_code_block', prec_right(0, seq(
        S._indented_chunk, repeat(choice(S._indented_chunk, S._blank_line))))),
    ('_indented_chunk', prec_right(0, seq(
        S._indented_chunk_start, repeat(choice(S._line, S._newline)), S._block_close,
        optional(S.block_continuation)))),

    ('fenced_code_block', prec_right(0, choice(fence('backtick'), fence('tilde')))),
    ('code_fence_content', prec_right(0, repeat1(choice(S._line, S._newline)))),
    ('info_string', prec_right(1, choice(
        seq(repeat(prec(1, choice('{', '}'))), S.language, optional(S._info_string_rest)),
        seq(repeat1(prec(1, choice('{', '}'))), optional(S._whitespace),
            optional(S._info_string_rest))))),
    ('_info_string_rest', prec_right(0, repeat1(choice(S._line, *REFERENCES)))),
    ('language', prec_right(1, repeat1(prec(1, choice(
        S._word, *REFERENCES, *punctuation_except('{', '}', ',')))))),

    ('html_block', seq(optional(S._whitespace), choice(
        *[sym('_html_block_%d' % n) for n in range(1, 8)]))),
    html_block(1, seq(S._html_block_1_end, S._close_block)),
    html_block(2, seq('-->', S._close_block)),
    html_block(3, seq('?>', S._close_block)),
    html_block(4, seq('>', S._close_block)),
    html_block(5, seq(']]>', S._close_block)),
    html_block(6, S._html_block_6_end),
    html_block(7, S._html_block_6_end),
    ('_html_block_6_end', seq(S._newline, S._blank_line, S._close_block)),

    ('link_reference_definition', prec_dynamic(10, seq(
        optional(S._whitespace),
        S.link_label,
        ':',
        optional(S._whitespace),
        optional(seq(S._soft_line_break, optional(S._whitespace))),
        S.link_destination,
        optional(prec_dynamic(20, seq(
            choice(S._whitespace,
                   seq(optional(S._whitespace), S._soft_line_break, optional(S._whitespace))),
            optional(S._no_indented_chunk),
            S.link_title))),
        choice(S._newline, S._soft_line_break, S._eof)))),

    ('paragraph', seq(alias(repeat1(choice(S._line, S._soft_line_break)), S.inline), LINE_END)),
    ('_blank_line', seq(S._blank_line_start, LINE_END)),

    ('block_quote', prec_right(0, seq(
        S.block_quote_marker,
        optional(S.block_continuation),
        repeat(S._block),
        S._block_close,
        optional(S.block_continuation)))),

    ('list', choice(*[sym('_list_%s' % k) for k in LIST_KINDS])),
    *LIST_RULES,
    ('_list_item_content', prec_right(0, choice(
        prec_right(1, seq(S._blank_line, S._blank_line, S._close_block,
                          optional(S.block_continuation))),
        repeat1(S._block),
        seq(choice(S.task_list_marker_checked, S.task_list_marker_unchecked),
            S._whitespace, S.paragraph, repeat(S._block))))),

    ('_newline', prec_right(0, seq(S._line_ending, optional(S.block_continuation)))),
    ('_soft_line_break', prec_right(0, seq(S._soft_line_ending, optional(S.block_continuation)))),

    ('_line', prec_right(0, repeat1(choice(S._word, S._whitespace, *PUNCTUATION)))),
    ('_word', choice(pattern(r'[^\x00\t\n\r !-/:-@\[-`{-~]+'),
                     pattern(r'\[[xX]\]'),
                     pattern(r'\[[ \t]\]'))),
    ('_whitespace', pattern(r'[ \t]+')),

    ('task_list_marker_checked', prec(1, pattern(r'\[[xX]\]'))),
    ('task_list_marker_unchecked', prec(1, pattern(r'\[[ \t]\]'))),

    ('pipe_table', prec_right(0, seq(
        S._pipe_table_start,
        alias(S.pipe_table_row, S.pipe_table_header),
        S._newline,
        S.pipe_table_delimiter_row,
        repeat(seq(S._pipe_table_newline, optional(S.pipe_table_row))),
        LINE_END))),
    ('_pipe_table_newline', prec_right(0, seq(S._pipe_table_line_ending,
                                              optional(S.block_continuation)))),
    ('pipe_table_delimiter_row', seq(
        optional(seq(optional(S._whitespace), '|')),
        repeat1(prec_right(0, seq(optional(S._whitespace), S.pipe_table_delimiter_cell,
                                  optional(S._whitespace), '|'))),
        optional(S._whitespace),
        optional(seq(S.pipe_table_delimiter_cell, optional(S._whitespace))))),
    ('pipe_table_delimiter_cell', seq(
        optional(alias(':', S.pipe_table_align_left)),
        repeat1('-'),
        optional(alias(':', S.pipe_table_align_right)))),
    ('pipe_table_row', prec(1, seq(
        optional(seq(optional(S._whitespace), '|')),
        choice(
            seq(repeat1(choice(
                    prec_right(0, seq(optional(S._whitespace), S.pipe_table_cell,
                                      optional(S._whitespace), '|')),
                    seq(alias(S._whitespace, S.pipe_table_cell), '|'))),
                optional(S._whitespace),
                optional(seq(S.pipe_table_cell, optional(S._whitespace)))),
            seq(optional(S._whitespace), S.pipe_table_cell, optional(S._whitespace)))))),
    ('pipe_table_cell', prec_right(0, seq(
        choice(S._word, S._backslash_escape, *punctuation_except('|')),
        repeat(choice(S._word, S._whitespace, S._backslash_escape, *punctuation_except('|')))))),
]

grammar = grammar(
    name='markdown',
    version=(0, 5, 3),
    rules=RULES,
    extras=[],
    externals=EXTERNALS,
    # Text that begins with "[" (or blanks and "[") is followed both as a
    # paragraph and as a link reference definition, and a definition whose
    # line ended softly both ends there and goes on to a title on the next
    # line; the dynamic precedences decide.
    conflicts=[[S.link_reference_definition, S.paragraph],
               [S.link_label, S._line],
               [S.link_reference_definition, S._line],
               [S.link_reference_definition]],
)
