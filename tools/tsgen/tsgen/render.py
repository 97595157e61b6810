"""Writes the generated tables as a C source file for language ABI 15."""
from . import charset as cs

ABI_VERSION = 15
SMALL_STATE_THRESHOLD = 64
LARGE_CHARSET_RANGES = 8

PUNCT = {
    '~': 'TILDE', '`': 'BQUOTE', '!': 'BANG', '@': 'AT', '#': 'POUND', '$': 'DOLLAR', '%': 'PERCENT',
    '^': 'CARET', '&': 'AMP', '*': 'STAR', '(': 'LPAREN', ')': 'RPAREN', '-': 'DASH', '+': 'PLUS',
    '=': 'EQ', '{': 'LBRACE', '}': 'RBRACE', '[': 'LBRACK', ']': 'RBRACK', '\\': 'BSLASH',
    '|': 'PIPE', ':': 'COLON', ';': 'SEMI', '"': 'DQUOTE', "'": 'SQUOTE', '<': 'LT', '>': 'GT',
    ',': 'COMMA', '.': 'DOT', '?': 'QMARK', '/': 'SLASH', '\n': 'LF', '\r': 'CR', '\t': 'TAB',
    ' ': 'SPACE', '\0': 'NULL',
}


def sanitize_identifier(name):
    out = []
    for ch in name:
        if ch.isascii() and (ch.isalnum() or ch == '_'):
            out.append(ch)
        elif ch in PUNCT:
            if out and out[-1] != '_':
                out.append('_')
            out.append(PUNCT[ch])
            out.append('_')
        else:
            out.append('u%04x_' % ord(ch))
    s = ''.join(out).strip('_') or 'EMPTY'
    return s


def c_string(s):
    out = []
    for ch in s:
        if ch == '"':
            out.append('\\"')
        elif ch == '\\':
            out.append('\\\\')
        elif ch == '\n':
            out.append('\\n')
        elif ch == '\r':
            out.append('\\r')
        elif ch == '\t':
            out.append('\\t')
        elif ch == '\0':
            out.append('\\0')
        elif ord(ch) < 0x20 or ord(ch) == 0x7f:
            out.append('\\x%02x' % ord(ch))
        elif ord(ch) > 0x7f:
            # emit UTF-8 bytes as octal escapes to stay portable
            out.append(''.join('\\%03o' % b for b in ch.encode('utf-8')))
        elif ch == '?':
            out.append('\\?')
        else:
            out.append(ch)
    return ''.join(out)


def c_char(c):
    if c == ord("'"):
        return "'\\''"
    if c == ord('\\'):
        return "'\\\\'"
    if 0x20 <= c < 0x7f:
        return "'%s'" % chr(c)
    named = {0: "0", 9: "'\\t'", 10: "'\\n'", 11: "'\\v'", 12: "'\\f'", 13: "'\\r'"}
    if c in named:
        return named[c]
    return '0x%x' % c


class Renderer:
    def __init__(self, g, t, metadata=(0, 0, 0)):
        self.g = g
        self.t = t
        self.metadata = metadata
        self.out = []
        self._prepare()

    def w(self, line=''):
        self.out.append(line)

    # ---- names and symbol ids --------------------------------------------
    def meta(self, sym):
        k, i = sym
        if k == 'END':
            return ('end', 'hidden')
        if k == 'N':
            v = self.g.variables[i]
        elif k == 'T':
            v = self.g.lexical[i]
        else:
            v = self.g.external_tokens[i]
        return (v.name, v.kind)

    def _prepare(self):
        g, t = self.g, self.t
        self.symbols = t.symbols
        self.sym_index = {s: n for n, s in enumerate(self.symbols)}
        self.sym_index[('ENDX', 0)] = 0
        used_ids = set()
        self.sym_ident = {}
        for s in self.symbols:
            name, kind = self.meta(s)
            if s[0] == 'END':
                ident = 'ts_builtin_sym_end'
            else:
                prefix = {'anonymous': 'anon_sym', 'auxiliary': 'aux_sym'}.get(kind, 'sym')
                base = '%s_%s' % (prefix, sanitize_identifier(name))
                ident = base
                n = 1
                while ident in used_ids:
                    n += 1
                    ident = '%s%d' % (base, n)
            used_ids.add(ident)
            self.sym_ident[s] = ident
        self.sym_ident[('ENDX', 0)] = 'ts_builtin_sym_end'
        da = g.default_aliases
        # Public symbol map: symbols that share a visible name and kind map to one symbol.
        self.symbol_map = {}
        for s in self.symbols:
            mapping = s
            if s in da:
                alias = da[s]
                akind = 'named' if alias[1] else 'anonymous'
                for o in self.symbols:
                    if o in da:
                        if self.sym_index[o] < self.sym_index[mapping] and da[o] == alias:
                            mapping = o
                    elif self.meta(o) == (alias[0], akind):
                        mapping = o
                        break
            elif s[0] == 'T':
                m = self.meta(s)
                for o in self.symbols:
                    if self.meta(o) == m:
                        if self.symbol_map.get(o) == s:
                            break
                        mapping = o
                        break
            self.symbol_map[s] = mapping
        # Aliases
        self.field_names = sorted({f for info in t.production_infos for f, _ in info.fields})
        self.unique_aliases = []
        self.alias_ids = {}
        for info in t.production_infos:
            for a in info.aliases:
                if a is None:
                    continue
                existing = self.symbols_for_alias(a)
                if existing:
                    ident = self.sym_ident[self.symbol_map[existing[0]]]
                else:
                    if a not in self.unique_aliases:
                        self.unique_aliases.append(a)
                    ident = None
                self.alias_ids.setdefault(a, ident)
        self.unique_aliases.sort()
        for a in self.unique_aliases:
            base = ('alias_sym_' if a[1] else 'anon_alias_sym_') + sanitize_identifier(a[0])
            ident = base
            n = 1
            while ident in used_ids:
                n += 1
                ident = '%s%d' % (base, n)
            used_ids.add(ident)
            self.alias_ids[a] = ident
        states = t.states
        threshold = min(SMALL_STATE_THRESHOLD, len(self.symbols) // 2)
        large = 0
        for i, st in enumerate(states):
            if i <= 1 or len(st.terminal) + len(st.nonterminal) > threshold:
                large += 1
            else:
                break
        self.large_state_count = large
        self.token_count = sum(1 for s in self.symbols if s[0] != 'N')

    def symbols_for_alias(self, a):
        kind = 'named' if a[1] else 'anonymous'
        return [s for s in self.symbols if self.meta(s) == (a[0], kind)]

    # ---- sections ----------------------------------------------------------
    def render(self):
        g, t = self.g, self.t
        w = self.w
        w('/* Generated by tools/tsgen. Do not edit. */')
        w('#include "tree_sitter/parser.h"')
        w('')
        w('#if defined(__GNUC__) || defined(__clang__)')
        w('#pragma GCC diagnostic ignored "-Wmissing-field-initializers"')
        w('#endif')
        w('')
        w('#define LANGUAGE_VERSION %d' % ABI_VERSION)
        w('#define STATE_COUNT %d' % len(t.states))
        w('#define LARGE_STATE_COUNT %d' % self.large_state_count)
        w('#define SYMBOL_COUNT %d' % len(self.symbols))
        w('#define ALIAS_COUNT %d' % len(self.unique_aliases))
        w('#define TOKEN_COUNT %d' % self.token_count)
        w('#define EXTERNAL_TOKEN_COUNT %d' % len(g.external_tokens))
        w('#define FIELD_COUNT %d' % len(self.field_names))
        w('#define MAX_ALIAS_SEQUENCE_LENGTH %d' % t.max_alias_len)
        w('#define MAX_RESERVED_WORD_SET_SIZE 0')
        w('#define PRODUCTION_ID_COUNT %d' % len(t.production_infos))
        w('#define SUPERTYPE_COUNT 0')
        w('')
        self.render_symbols()
        self.render_fields()
        self.render_aliases()
        self.render_primary_states()
        self.render_lexers()
        self.render_lex_modes()
        self.render_parse_tables()
        self.render_external_scanner()
        self.render_language()
        return '\n'.join(self.out) + '\n'

    def render_symbols(self):
        w = self.w
        da = self.g.default_aliases
        w('enum ts_symbol_identifiers {')
        for n, s in enumerate(self.symbols):
            if n:
                w('  %s = %d,' % (self.sym_ident[s], n))
        for n, a in enumerate(self.unique_aliases):
            w('  %s = %d,' % (self.alias_ids[a], len(self.symbols) + n))
        w('};')
        w('')
        w('static const char * const ts_symbol_names[] = {')
        for s in self.symbols:
            name = da[s][0] if s in da else self.meta(s)[0]
            w('  [%s] = "%s",' % (self.sym_ident[s], c_string(name)))
        for a in self.unique_aliases:
            w('  [%s] = "%s",' % (self.alias_ids[a], c_string(a[0])))
        w('};')
        w('')
        w('static const TSSymbol ts_symbol_map[] = {')
        for s in self.symbols:
            w('  [%s] = %s,' % (self.sym_ident[s], self.sym_ident[self.symbol_map[s]]))
        for a in self.unique_aliases:
            w('  [%s] = %s,' % (self.alias_ids[a], self.alias_ids[a]))
        w('};')
        w('')
        w('static const TSSymbolMetadata ts_symbol_metadata[] = {')
        for s in self.symbols:
            if s in da:
                vis, named = True, da[s][1]
            else:
                kind = self.meta(s)[1]
                vis = kind in ('named', 'anonymous')
                named = kind in ('named', 'hidden')
            w('  [%s] = {' % self.sym_ident[s])
            w('    .visible = %s,' % ('true' if vis else 'false'))
            w('    .named = %s,' % ('true' if named else 'false'))
            w('  },')
        for a in self.unique_aliases:
            w('  [%s] = {' % self.alias_ids[a])
            w('    .visible = true,')
            w('    .named = %s,' % ('true' if a[1] else 'false'))
            w('  },')
        w('};')
        w('')

    def field_id(self, name):
        return 1 + self.field_names.index(name)

    def render_fields(self):
        w = self.w
        t = self.t
        if self.field_names:
            w('enum ts_field_identifiers {')
            for i, f in enumerate(self.field_names):
                w('  field_%s = %d,' % (sanitize_identifier(f), i + 1))
            w('};')
            w('')
        w('static const char * const ts_field_names[] = {')
        w('  [0] = NULL,')
        for i, f in enumerate(self.field_names):
            w('  [%d] = "%s",' % (i + 1, c_string(f)))
        w('};')
        w('')
        rows = [()]
        row_index = {(): 0}
        next_index = 0
        slices = []
        for info in t.production_infos:
            flat = tuple((self.field_id(f), idx, inh) for f, locs in info.fields for idx, inh in locs)
            if not flat:
                slices.append((0, 0))
                continue
            if flat not in row_index:
                row_index[flat] = next_index
                next_index += len(flat)
                rows.append(flat)
            slices.append((row_index[flat], len(flat)))
        w('static const TSMapSlice ts_field_map_slices[PRODUCTION_ID_COUNT] = {')
        for pid, (idx, ln) in enumerate(slices):
            if ln:
                w('  [%d] = {.index = %d, .length = %d},' % (pid, idx, ln))
        w('};')
        w('')
        w('static const TSFieldMapEntry ts_field_map_entries[] = {')
        for flat in rows[1:]:
            w('  [%d] =' % row_index[flat])
            for fid, idx, inh in flat:
                if inh:
                    w('    {%d, %d, .inherited = true},' % (fid, idx))
                else:
                    w('    {%d, %d},' % (fid, idx))
        if len(rows) == 1:
            w('  {0, 0, 0},')
        w('};')
        w('')

    def render_aliases(self):
        w = self.w
        t, g = self.t, self.g
        w('static const TSSymbol ts_alias_sequences[PRODUCTION_ID_COUNT][%s] = {'
          % ('MAX_ALIAS_SEQUENCE_LENGTH' if t.max_alias_len else '1'))
        w('  [0] = {0},')
        for pid, info in enumerate(t.production_infos):
            if any(a is not None for a in info.aliases):
                w('  [%d] = {' % pid)
                for i, a in enumerate(info.aliases):
                    if a is not None:
                        w('    [%d] = %s,' % (i, self.alias_ids[a]))
                w('  },')
        w('};')
        w('')
        by_symbol = {}
        for v in g.variables:
            for p in v.productions:
                for s in p.steps:
                    if (s.alias is not None and s.symbol[0] == 'N'
                            and g.default_aliases.get(s.symbol) != s.alias
                            and s.symbol in self.sym_index and s.alias in self.alias_ids):
                        by_symbol.setdefault(s.symbol, set()).add(self.alias_ids[s.alias])
        w('static const uint16_t ts_non_terminal_alias_map[] = {')
        for s in sorted(by_symbol, key=lambda s: self.sym_index[s]):
            ids = sorted(by_symbol[s])
            w('  %s, %d,' % (self.sym_ident[s], 1 + len(ids)))
            w('    %s,' % self.sym_ident[self.symbol_map[s]])
            for a in ids:
                w('    %s,' % a)
        w('  0,')
        w('};')
        w('')

    def render_primary_states(self):
        w = self.w
        w('static const TSStateId ts_primary_state_ids[STATE_COUNT] = {')
        first = {}
        for i, st in enumerate(self.t.states):
            p = first.setdefault(st.core, i)
            w('  [%d] = %d,' % (i, p))
        w('};')
        w('')

    # ---- lexers ------------------------------------------------------------
    def render_lexers(self):
        self.charset_tables = {}
        self.charset_lines = []
        body = []
        self._lex_fn_body(body, self.t.main_lex)
        kw_body = []
        if self.t.keyword_lex is not None:
            self._lex_fn_body(kw_body, self.t.keyword_lex)
        for line in self.charset_lines:
            self.w(line)
        self.w('static bool ts_lex(TSLexer *lexer, TSStateId state) {')
        self.out.extend(body)
        self.w('}')
        self.w('')
        if self.t.keyword_lex is not None:
            self.w('static bool ts_lex_keywords(TSLexer *lexer, TSStateId state) {')
            self.out.extend(kw_body)
            self.w('}')
            self.w('')

    def _charset_table(self, chars):
        name = self.charset_tables.get(chars)
        if name is None:
            name = 'charset_%d' % (len(self.charset_tables) + 1)
            self.charset_tables[chars] = name
            self.charset_lines.append('static const TSCharacterRange %s[] = {' % name)
            row = []
            for lo, hi in chars:
                row.append('{%s, %s}' % (c_char(lo), c_char(hi)))
                if len(row) == 6:
                    self.charset_lines.append('  ' + ', '.join(row) + ',')
                    row = []
            if row:
                self.charset_lines.append('  ' + ', '.join(row) + ',')
            self.charset_lines.append('};')
            self.charset_lines.append('')
        return name

    def _condition(self, chars):
        if len(chars) > LARGE_CHARSET_RANGES:
            name = self._charset_table(chars)
            return 'set_contains(%s, %d, lookahead)' % (name, len(chars))
        full = chars and chars[-1][1] == cs.MAX_CHAR
        if full:
            comp = cs.difference(cs.negate(chars), ((0, 0),))
            if len(comp) < len(chars):
                parts = []
                for lo, hi in comp:
                    if lo == hi:
                        parts.append('lookahead != %s' % c_char(lo))
                    else:
                        parts.append('(lookahead < %s || %s < lookahead)' % (c_char(lo), c_char(hi)))
                parts.insert(0, 'lookahead != 0')
                return ' &&\n          '.join(parts)
        parts = []
        for lo, hi in chars:
            if lo == hi:
                parts.append('lookahead == %s' % c_char(lo))
            elif hi == lo + 1:
                parts.append('lookahead == %s' % c_char(lo))
                parts.append('lookahead == %s' % c_char(hi))
            else:
                parts.append('(%s <= lookahead && lookahead <= %s)' % (c_char(lo), c_char(hi)))
        return ' ||\n          '.join(parts)

    def _lex_fn_body(self, out, states):
        out.append('  START_LEXER();')
        out.append('  eof = lexer->eof(lexer);')
        out.append('  switch (state) {')
        for i, st in enumerate(states):
            out.append('    case %d:' % i)
            if st.accept is not None:
                if st.accept == 'end':
                    out.append('      ACCEPT_TOKEN(ts_builtin_sym_end);')
                else:
                    out.append('      ACCEPT_TOKEN(%s);' % self.token_ident(st.accept))
            if st.eof is not None:
                out.append('      if (eof) ADVANCE(%d);' % st.eof)
            for chars, nxt, skip in st.advances:
                out.append('      if (%s) %s(%d);' % (self._condition(chars), 'SKIP' if skip else 'ADVANCE', nxt))
            out.append('      END_STATE();')
        out.append('    default:')
        out.append('      return false;')
        out.append('  }')

    def token_ident(self, t):
        return self.sym_ident[('T', t)]

    def render_lex_modes(self):
        w = self.w
        w('static const TSLexerMode ts_lex_modes[STATE_COUNT] = {')
        for i, st in enumerate(self.t.states):
            if st.lex_state is None:
                w('  [%d] = {.lex_state = (uint16_t)(-1)},' % i)
            elif st.external_lex_state:
                w('  [%d] = {.lex_state = %d, .external_lex_state = %d},' % (i, st.lex_state, st.external_lex_state))
            else:
                w('  [%d] = {.lex_state = %d},' % (i, st.lex_state))
        w('};')
        w('')

    # ---- parse tables ------------------------------------------------------
    def action_id(self, acts, reusable=True):
        key = (reusable,) + tuple(acts)
        idx = self.action_ids.get(key)
        if idx is None:
            idx = self.next_action_index
            self.action_ids[key] = idx
            self.action_list.append((idx, key))
            self.next_action_index += len(key)
        return idx

    def render_parse_tables(self):
        w = self.w
        t = self.t
        self.action_ids = {(False,): 0}
        self.action_list = [(0, (False,))]
        self.next_action_index = 1
        states = t.states

        def sym_order(s):
            return self.sym_index[s]
        w('static const uint16_t ts_parse_table[LARGE_STATE_COUNT][SYMBOL_COUNT] = {')
        for i in range(self.large_state_count):
            st = states[i]
            w('  [%d] = {' % i)
            rows = []
            for v, target in st.nonterminal.items():
                # a rule used as an extra is entered again in the same state
                target = i if target == 'extra' else target
                rows.append((self.sym_index[('N', v)], ('N', v), 'STATE(%d)' % target))
            for s, acts in st.terminal.items():
                rows.append((self.sym_index[s], s, 'ACTIONS(%d)' % self.action_id(acts, s not in st.fragile)))
            for _, s, text in sorted(rows):
                w('    [%s] = %s,' % (self.sym_ident[s], text))
            w('  },')
        w('};')
        w('')
        w('static const uint16_t ts_small_parse_table[] = {')
        index = 0
        small_map = []
        for i in range(self.large_state_count, len(states)):
            st = states[i]
            small_map.append(index)
            groups = {}
            for s, acts in st.terminal.items():
                groups.setdefault((0, self.action_id(acts, s not in st.fragile)), []).append(s)
            for v, target in st.nonterminal.items():
                target = i if target == 'extra' else target
                groups.setdefault((1, target), []).append(('N', v))
            items = sorted(groups.items(), key=lambda kv: (len(kv[1]), kv[0][0], kv[0][1],
                                                           min(sym_order(s) for s in kv[1])))
            w('  [%d] = %d,' % (index, len(items)))
            index += 1
            for (kind, value), syms in items:
                syms = sorted(syms, key=sym_order)
                w('    %s(%d), %d,' % ('ACTIONS' if kind == 0 else 'STATE', value, len(syms)))
                for s in syms:
                    w('      %s,' % self.sym_ident[s])
                index += 2 + len(syms)
        if index == 0:
            w('  0,')
        w('};')
        w('')
        w('static const uint32_t ts_small_parse_table_map[] = {')
        for n, idx in enumerate(small_map):
            w('  [SMALL_STATE(%d)] = %d,' % (self.large_state_count + n, idx))
        if not small_map:
            w('  0,')
        w('};')
        w('')
        w('static const TSParseActionEntry ts_parse_actions[] = {')
        for idx, key in self.action_list:
            acts = key[1:]
            parts = ['  [%d] = {.entry = {.count = %d, .reusable = %s}},' % (idx, len(acts), 'true' if key[0] else 'false')]
            for a in acts:
                parts.append(self.render_action(a))
            w(' '.join(parts))
        w('};')
        w('')

    def render_action(self, a):
        if a[0] == 'shift':
            return ('SHIFT_REPEAT(%d),' if a[2] else 'SHIFT(%d),') % a[1]
        if a[0] == 'shift_extra':
            return 'SHIFT_EXTRA(),'
        if a[0] == 'recover':
            return 'RECOVER(),'
        if a[0] == 'accept':
            return 'ACCEPT_INPUT(),'
        _, v, count, dyn, pid = a
        return 'REDUCE(%s, %d, %d, %d),' % (self.sym_ident[('N', v)], count, dyn, pid)

    # ---- external scanner ----------------------------------------------------
    def render_external_scanner(self):
        g, t = self.g, self.t
        w = self.w
        if not g.external_tokens:
            return
        w('enum ts_external_scanner_symbol_identifiers {')
        for i, e in enumerate(g.external_tokens):
            w('  ts_external_token_%s = %d,' % (sanitize_identifier(e.name), i))
        w('};')
        w('')
        w('static const TSSymbol ts_external_scanner_symbol_map[EXTERNAL_TOKEN_COUNT] = {')
        for i, e in enumerate(g.external_tokens):
            sym = ('T', e.corresponding_internal[2]) if e.corresponding_internal else ('E', i)
            if sym in self.sym_ident:
                w('  [%d] = %s,' % (i, self.sym_ident[sym]))
        w('};')
        w('')
        w('static const bool ts_external_scanner_states[%d][EXTERNAL_TOKEN_COUNT] = {' % len(t.external_lex_states))
        for n, toks in enumerate(t.external_lex_states):
            if n == 0:
                continue
            w('  [%d] = {' % n)
            for e in sorted(toks):
                w('    [%d] = true,' % e)
            w('  },')
        w('};')
        w('')
        w('#ifdef __cplusplus')
        w('extern "C" {')
        w('#endif')
        prefix = 'tree_sitter_%s_external_scanner' % self.g.name
        w('void *%s_create(void);' % prefix)
        w('void %s_destroy(void *);' % prefix)
        w('bool %s_scan(void *, TSLexer *, const bool *);' % prefix)
        w('unsigned %s_serialize(void *, char *);' % prefix)
        w('void %s_deserialize(void *, const char *, unsigned);' % prefix)
        w('')
        w('#ifdef __cplusplus')
        w('}')
        w('#endif')
        w('')

    def render_language(self):
        g, t = self.g, self.t
        w = self.w
        w('#ifdef __cplusplus')
        w('extern "C" {')
        w('#endif')
        w('#ifdef TREE_SITTER_HIDE_SYMBOLS')
        w('#define TS_PUBLIC')
        w('#elif defined(_WIN32)')
        w('#define TS_PUBLIC __declspec(dllexport)')
        w('#else')
        w('#define TS_PUBLIC __attribute__((visibility("default")))')
        w('#endif')
        w('')
        w('TS_PUBLIC const TSLanguage *tree_sitter_%s(void) {' % g.name)
        w('  static const TSLanguage language = {')
        w('    .abi_version = LANGUAGE_VERSION,')
        w('    .symbol_count = SYMBOL_COUNT,')
        w('    .alias_count = ALIAS_COUNT,')
        w('    .token_count = TOKEN_COUNT,')
        w('    .external_token_count = EXTERNAL_TOKEN_COUNT,')
        w('    .state_count = STATE_COUNT,')
        w('    .large_state_count = LARGE_STATE_COUNT,')
        w('    .production_id_count = PRODUCTION_ID_COUNT,')
        w('    .field_count = FIELD_COUNT,')
        w('    .max_alias_sequence_length = MAX_ALIAS_SEQUENCE_LENGTH,')
        w('    .parse_table = &ts_parse_table[0][0],')
        w('    .small_parse_table = ts_small_parse_table,')
        w('    .small_parse_table_map = ts_small_parse_table_map,')
        w('    .parse_actions = ts_parse_actions,')
        w('    .symbol_names = ts_symbol_names,')
        w('    .field_names = ts_field_names,')
        w('    .field_map_slices = ts_field_map_slices,')
        w('    .field_map_entries = ts_field_map_entries,')
        w('    .symbol_metadata = ts_symbol_metadata,')
        w('    .public_symbol_map = ts_symbol_map,')
        w('    .alias_map = ts_non_terminal_alias_map,')
        w('    .alias_sequences = &ts_alias_sequences[0][0],')
        w('    .lex_modes = ts_lex_modes,')
        w('    .lex_fn = ts_lex,')
        if t.keyword_lex is not None:
            w('    .keyword_lex_fn = ts_lex_keywords,')
            w('    .keyword_capture_token = %s,' % self.sym_ident[('T', g.word[2])])
        if g.external_tokens:
            prefix = 'tree_sitter_%s_external_scanner' % g.name
            w('    .external_scanner = {')
            w('      &ts_external_scanner_states[0][0],')
            w('      ts_external_scanner_symbol_map,')
            for f in ('create', 'destroy', 'scan', 'serialize', 'deserialize'):
                w('      %s_%s,' % (prefix, f))
            w('    },')
        w('    .primary_state_ids = ts_primary_state_ids,')
        w('    .name = "%s",' % c_string(g.name))
        w('    .max_reserved_word_set_size = 0,')
        w('    .metadata = {')
        w('      .major_version = %d,' % self.metadata[0])
        w('      .minor_version = %d,' % self.metadata[1])
        w('      .patch_version = %d,' % self.metadata[2])
        w('    },')
        w('  };')
        w('  return &language;')
        w('}')
        w('#ifdef __cplusplus')
        w('}')
        w('#endif')
