"""Unit tests for the generator's pure parts: patterns and lexer tables,
LR(1) item sets and conflict resolution, the error-recovery state, aliases
and fields, and deterministic output.

The tables are exercised through a small simulator of what the runtime does
with them (longest-match lexing with fallback; a deterministic LR parse that
takes the last action of an entry), so the tests check behaviour, not the
shape of the generated code."""
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

from tsgen import dsl  # noqa: E402
from tsgen.dsl import (S, alias, blank, choice, field, optional, pattern, prec, prec_left,  # noqa: E402
                       prec_right, repeat, repeat1, seq, token, token_immediate)
from tsgen.generate import generate, load_grammar  # noqa: E402
from tsgen.prepare import Grammar, GrammarError, prepare  # noqa: E402
from tsgen.tables import build_tables  # noqa: E402
from tsgen import regex, charset  # noqa: E402

CALC = os.path.join(HERE, 'grammars', 'calc.py')


def build(rules, **kw):
    data = dsl.grammar(name=kw.pop('name', 'test'), rules=rules, **kw)
    g = prepare(Grammar(data))
    return g, build_tables(g)


def token_name(g, t):
    return g.lexical[t].name


def lex_one(table, state, text, pos):
    """Runs a lexer table like the generated lex function: returns
    (token or 'end' or None, start, end)."""
    start = pos
    result = None
    end = pos
    s = state
    while True:
        st = table[s]
        if st.accept is not None:
            result, end = st.accept, pos
        if pos >= len(text):
            if st.eof is not None:
                s = st.eof
                continue
            break
        c = ord(text[pos])
        nxt = None
        for chars, target, skip in st.advances:
            if charset.contains(chars, c):
                nxt = (target, skip)
                break
        if nxt is None:
            break
        pos += 1
        if nxt[1]:
            start = pos
        s = nxt[0]
    return result, start, end


def tokenize(g, t, text, valid=None):
    """Tokens produced in the lex state of parse state 1 (or of `valid`)."""
    state = t.states[valid if valid is not None else 1].lex_state
    out = []
    pos = 0
    while pos <= len(text):
        tok, start, end = lex_one(t.main_lex, state, text, pos)
        if tok is None:
            out.append(('ERROR', text[pos:pos + 1]))
            pos += 1
            continue
        if tok == 'end':
            break
        out.append((token_name(g, tok), text[start:end]))
        pos = end
    return out


def parse(g, t, tokens):
    """Deterministic LR parse over token names; returns a bracketed tree.
    The shift in an entry is its last action, so this follows shifts over
    reductions the way the runtime's first stack version does."""
    by_name = {}
    for sym in t.symbols:
        if sym[0] == 'T':
            by_name.setdefault(g.lexical[sym[1]].name, sym)
    stack = [(1, None)]
    toks = [by_name[n] for n in tokens] + [('END', 0)]
    i = 0
    while True:
        state = t.states[stack[-1][0]]
        acts = state.terminal.get(toks[i])
        if not acts:
            raise SyntaxError('unexpected %r at %d' % (tokens[i] if i < len(tokens) else 'end', i))
        a = acts[-1] if acts[-1][0] == 'shift' else acts[0]
        if a[0] == 'shift':
            stack.append((a[1], tokens[i]))
            i += 1
        elif a[0] == 'reduce':
            _, v, count, _, _ = a
            children = [x[1] for x in stack[len(stack) - count:]] if count else []
            del stack[len(stack) - count:]
            flat = []
            for c in children:
                if isinstance(c, tuple):
                    flat.extend(c[1])
                else:
                    flat.append(c)
            var = g.variables[v]
            node = ('hidden', flat) if var.kind in ('hidden', 'auxiliary') else [var.name] + flat
            goto = t.states[stack[-1][0]].nonterminal[v]
            stack.append((goto, node))
        elif a[0] == 'accept':
            top = stack[-1][1]
            return list(top[1]) if isinstance(top, tuple) else top
        else:
            raise SyntaxError(a)


class PatternTests(unittest.TestCase):
    CASES = [
        # pattern, flags, accepted, rejected
        (r'[a-c]+x?', '', ['a', 'abcx', 'ccc'], ['', 'x', 'abd']),
        (r'\d{2,3}', '', ['12', '123'], ['1', '1234']),
        (r'[^"\\\n]', '', ['a', ' ', '\t'], ['"', '\\', '\n']),
        (r'(ab|cd)*e', '', ['e', 'abe', 'cdabe'], ['ab', 'ace']),
        (r'\w\s\S', '', ['a b', '_\tz'], ['a  ', 'ab']),
        (r'select', 'i', ['select', 'SeLeCt'], ['selec']),
        (r'\x41\u0042\p{XID_Start}', '', ['ABé', 'ABz'], ['AB1']),
        (r'[\]\-]+', '', [']-]'], ['a']),
        (r'.', '', ['a', 'é'], ['\n']),
        (r'(?i)ab', '', ['AB', 'aB'], ['ac']),
        (r'a(?i:b)c', '', ['aBc', 'abc'], ['aBC', 'Abc']),
    ]

    def test_patterns_match_exactly_their_language(self):
        for src, flags, good, bad in self.CASES:
            node = regex.parse(src, flags)
            for text in good:
                self.assertTrue(_matches(node, text), (src, text))
            for text in bad:
                self.assertFalse(_matches(node, text), (src, text))

    def test_unsupported_syntax_is_rejected(self):
        for src in ['^a', 'a$', '[abc', '(ab']:
            with self.assertRaises(regex.RegexError):
                regex.parse(src)


def _matches(node, text):
    """Reference matcher over the parsed pattern (set of end positions)."""
    def run(n, positions):
        t = n[0]
        if t == 'chars':
            return {p + 1 for p in positions if p < len(text) and charset.contains(n[1], ord(text[p]))}
        if t == 'blank':
            return set(positions)
        if t == 'seq':
            for m in n[1]:
                positions = run(m, positions)
            return positions
        if t == 'choice':
            out = set()
            for m in n[1]:
                out |= run(m, positions)
            return out
        if t == 'repeat':
            out = set()
            cur = run(n[1], positions)
            while cur - out:
                out |= cur
                cur = run(n[1], cur)
            return out
        raise ValueError(t)
    return len(text) in run(node, {0})


class LexerTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.g, cls.t = build([
            ('program', repeat(choice(S.identifier, S.number, S.entity, '+', '+=', '&', 'if', S.string))),
            ('identifier', pattern(r'[a-z_]+')),
            ('number', token(prec(1, pattern(r'\d+(\.\d+)?')))),
            ('entity', token(seq('&', pattern('[a-z]+'), ';'))),
            ('string', seq('"', optional(S.string_content), '"')),
            ('string_content', token_immediate(pattern(r'[^"]+'))),
        ], word='identifier')

    def test_longest_match_with_fallback_and_separators(self):
        cases = [
            ('a += b', [('identifier', 'a'), ('+=', '+='), ('identifier', 'b')]),
            ('1+2', [('number', '1'), ('+', '+'), ('number', '2')]),
            # "1." is no number: fall back to "1", then fail on "."
            ('1.x', [('number', '1'), ('ERROR', '.'), ('identifier', 'x')]),
            # '&amp;' is one token; '&amp' falls back to "&" and a word
            ('&amp; &amp', [('entity', '&amp;'), ('&', '&'), ('identifier', 'amp')]),
            # keywords are lexed as the word token; the keyword lexer decides
            ('if iffy', [('identifier', 'if'), ('identifier', 'iffy')]),
            ('\x00a', [('ERROR', '\x00'), ('identifier', 'a')]),
        ]
        for text, expected in cases:
            self.assertEqual(tokenize(self.g, self.t, text), expected, text)

    def test_keyword_lexer_recognises_keywords_only(self):
        kw = self.t.keyword_lex
        self.assertIsNotNone(kw)
        self.assertEqual(token_name(self.g, lex_one(kw, 0, 'if', 0)[0]), 'if')
        # a keyword only replaces a word that spans the same bytes
        self.assertEqual(lex_one(kw, 0, 'iff', 0)[2], 2)

    def test_immediate_token_skips_no_separators(self):
        # the state after '"' expects string_content or '"'
        st = next(s for s in self.t.states
                  if any(k[0] == 'T' and self.g.lexical[k[1]].name == 'string_content' for k in s.terminal))
        tok, start, end = lex_one(self.t.main_lex, st.lex_state, '  x"', 0)
        self.assertEqual((token_name(self.g, tok), start, end), ('string_content', 0, 3))

    def test_empty_tokens_are_rejected(self):
        with self.assertRaises(ValueError):
            build([('program', repeat1(S.x)), ('x', token(pattern('a*')))])


class ParseTableTests(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.g = prepare(load_grammar(CALC))
        cls.t = build_tables(cls.g)

    def p(self, text):
        return parse(self.g, self.t, [v if n != 'identifier' and n != 'number' else n
                                      for n, v in tokenize(self.g, self.t, text)])

    def test_precedence_and_associativity(self):
        cases = [
            ('x = a + b * c;', ['identifier', '+', ['identifier', '*', 'identifier']]),
            ('x = a - b - c;', [['identifier', '-', 'identifier'], '-', 'identifier']),
            ('x = a ^ b ^ c;', ['identifier', '^', ['identifier', '^', 'identifier']]),
            ('x = a * b + c;', [['identifier', '*', 'identifier'], '+', 'identifier']),
            ('x = - a * b;', [['-', 'identifier'], '*', 'identifier']),
        ]
        for text, expected in cases:
            tree = self.p(text)
            assignment = tree[1]
            self.assertEqual(assignment[0], 'assignment')
            self.assertEqual(_strip(assignment[3]), expected, text)

    def test_repetition_conflicts_become_shift_repeat(self):
        found = False
        for st in self.t.states:
            for acts in st.terminal.values():
                if len(acts) == 2 and acts[0][0] == 'reduce' and acts[1][0] == 'shift' and acts[1][2]:
                    self.assertEqual(self.g.variables[acts[0][1]].kind, 'auxiliary')
                    self.assertEqual(acts[0][2], 2)
                    found = True
        self.assertTrue(found)
        self.assertEqual(self.t.unexpected_conflicts, [])

    def test_declared_conflicts_stay_as_glr_actions(self):
        rules = [
            ('program', repeat1(S._item)),
            ('_item', choice(S.a, S.b)),
            ('a', seq(S.identifier, ';')),
            ('b', seq(S.identifier, ';')),
            ('identifier', pattern('[a-z]+')),
        ]
        g, t = build(rules, conflicts=[[S.a, S.b]])
        multi = [acts for st in t.states for acts in st.terminal.values()
                 if sum(a[0] == 'reduce' for a in acts) == 2]
        self.assertTrue(multi)
        self.assertEqual(t.unexpected_conflicts, [])
        _, t2 = build(rules)
        self.assertEqual(t2.unexpected_conflicts, [('a', 'b')])

    def test_error_state_and_start_state(self):
        err = self.t.states[0]
        self.assertEqual(err.terminal[('END', 0)], [('recover',)])
        comment = next(i for i, v in enumerate(self.g.lexical) if v.name == 'comment')
        for st in self.t.states[:2]:
            self.assertEqual(st.terminal[('T', comment)], [('shift_extra',)])
        self.assertFalse(err.nonterminal)
        self.assertIn(('N', 0), [('N', v) for v in self.t.states[1].nonterminal])

    def test_error_state_leaves_out_tokens_that_swallow_others(self):
        # A string-content token that also matches blanks and punctuation
        # would make error recovery build different trees: it must not get
        # a RECOVER action, while the punctuation it overlaps keeps one.
        g, t = build([
            ('document', repeat(S._value)),
            ('_value', choice(S.array, S.string, S.number)),
            ('array', seq('[', optional(seq(S._value, repeat(seq(',', S._value)))), ']')),
            ('string', seq('"', optional(S.string_content), '"')),
            ('string_content', token_immediate(prec(1, pattern(r'[^"\\\n]+')))),
            ('number', pattern(r'\d+')),
        ])
        recover = {g.lexical[s[1]].name for s, acts in t.states[0].terminal.items()
                   if s[0] == 'T' and acts == [('recover',)]}
        self.assertEqual(recover, {'[', ',', ']', '"', 'number'})

    def test_rules_used_as_extras(self):
        g, t = build([
            ('program', repeat(S.word)),
            ('word', pattern('[a-z]+')),
            ('note', seq('(*', optional(S.note_text), '*)')),
            ('note_text', pattern('[^*]+')),
        ], extras=[pattern(r'\s'), S.note])
        note = next(i for i, v in enumerate(g.variables) if v.name == 'note')
        opener = next(i for i, v in enumerate(g.lexical) if v.name == '(*')
        ends = [st for st in t.states if ('ENDX', 0) in st.terminal]
        self.assertTrue(ends)
        for st in ends:
            self.assertEqual(len(st.terminal), 1)
            self.assertEqual(st.terminal[('ENDX', 0)][0][:2], ('reduce', note))
            self.assertIsNone(st.lex_state)
        for st in t.states:
            if st not in ends:
                self.assertEqual(st.nonterminal.get(note), 'extra')
                self.assertEqual(st.terminal[('T', opener)][-1][0], 'shift')

    def test_symbol_numbering(self):
        syms = self.t.symbols
        self.assertEqual(syms[0], ('END', 0))
        self.assertEqual(syms[1], ('T', self.g.word[2]))     # the word token comes first
        rules = [s[1] for s in syms if s[0] == 'N']
        self.assertEqual(rules, sorted(rules))
        names = [self.g.variables[i].name for i in rules]
        self.assertNotIn('_atom', names)                     # inlined rules have no symbol


def _strip(node):
    if isinstance(node, list):
        if node and node[0] in ('binary', 'unary', 'parenthesized'):
            node = node[1:]
        return [_strip(c) for c in node]
    return node


class AliasAndFieldTests(unittest.TestCase):
    def test_default_alias_and_inherited_fields(self):
        g, t = build([
            ('program', repeat(choice(S.pair, S.other))),
            ('pair', seq(S._key_part, ':', field('value', S.word))),
            ('_key_part', seq(field('key', S.word), optional('?'))),
            ('other', seq('!', alias(S.thing, S.item))),
            ('thing', seq('(', ')')),
            ('word', pattern('[a-z]+')),
        ])
        thing = next(i for i, v in enumerate(g.variables) if v.name == 'thing')
        self.assertEqual(g.default_aliases[('N', thing)], ('item', True))
        inherited = [info for info in t.production_infos
                     if ('key', ((0, True),)) in info.fields and ('value', ((2, False),)) in info.fields]
        self.assertTrue(inherited, [i.fields for i in t.production_infos])
        text = generate(Grammar(dsl.grammar(name='test', rules=[
            ('program', repeat(choice(S.pair, S.other))),
            ('pair', seq(S._key_part, ':', field('value', S.word))),
            ('_key_part', seq(field('key', S.word), optional('?'))),
            ('other', seq('!', alias(S.thing, S.item))),
            ('thing', seq('(', ')')),
            ('word', pattern('[a-z]+')),
        ])))
        self.assertTrue('[sym_thing] = "item"' in text)
        self.assertTrue('{1, 0, .inherited = true}' in text)

    def test_rules_matching_the_empty_string_are_rejected(self):
        with self.assertRaises(GrammarError):
            build([('program', repeat(S.x)), ('x', optional('a'))])


class DeterminismTests(unittest.TestCase):
    def test_generating_twice_is_byte_identical(self):
        outputs = set()
        for seed in ('1', '2'):
            env = dict(os.environ, PYTHONHASHSEED=seed)
            r = subprocess.run([sys.executable, '-c',
                                'import sys; sys.path.insert(0, %r); from tsgen.generate import *; '
                                'sys.stdout.write(generate(load_grammar(%r)))' % (os.path.dirname(HERE), CALC)],
                               env=env, capture_output=True, text=True, check=True)
            outputs.add(r.stdout)
        self.assertEqual(len(outputs), 1)
        text = outputs.pop()
        self.assertTrue('#define LANGUAGE_VERSION 15' in text)
        self.assertTrue('.major_version = 1,' in text and '.patch_version = 3,' in text)

    def test_dsl_and_json_give_the_same_parser(self):
        data = dsl.load_module(CALC)
        import json
        via_json = Grammar(json.loads(json.dumps(data)))
        self.assertEqual(generate(Grammar(data)), generate(via_json))


if __name__ == '__main__':
    unittest.main()
