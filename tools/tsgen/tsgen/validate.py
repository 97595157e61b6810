"""Checks the invariants that the tree-sitter runtime relies on.  Runs on every
generated table set; a violation is a generator bug, never a grammar error."""


class TableError(Exception):
    pass


def _fail(msg):
    raise TableError(msg)


def validate_tables(g, t):
    states = t.states
    n = len(states)
    if n < 2:
        _fail('a table needs the error state and the start state')
    order = {'END': 0, 'T': 1, 'E': 2, 'N': 3}
    kinds = [order[s[0]] for s in t.symbols]
    if t.symbols[0] != ('END', 0) or kinds != sorted(kinds):
        _fail('symbols must be numbered end, tokens, external tokens, rules')
    if len(set(t.symbols)) != len(t.symbols):
        _fail('duplicate symbol')
    symset = set(t.symbols)
    extras = {(e[1], e[2]) for e in g.extra_symbols if e[1] != 'N'}
    err = states[0]
    if any(target != 'extra' for target in err.nonterminal.values()):
        _fail('the error state has no gotos')
    if err.terminal.get(('END', 0)) != [('recover',)]:
        _fail('the error state must recover at the end of input')
    for i, e in enumerate(g.external_tokens):
        if e.corresponding_internal is None and ('E', i) not in err.terminal:
            _fail('the error state must recover on external token %s' % e.name)
    for st in states:
        if ('ENDX', 0) in st.terminal:
            if len(st.terminal) != 1 or st.lex_state is not None:
                _fail('state %d ends an extra rule and must only reduce' % st.id)
            continue
        for x in extras:
            # every state accepts the extras (a token that is also used by the
            # rules may have a rule action instead of SHIFT_EXTRA)
            if x not in st.terminal:
                _fail('state %d lacks the extra %r' % (st.id, x))
        for sym, acts in st.terminal.items():
            if sym not in symset:
                _fail('state %d uses unnumbered symbol %r' % (st.id, sym))
            if not acts:
                _fail('state %d has an empty entry' % st.id)
            shifts = [i for i, a in enumerate(acts) if a[0] in ('shift', 'shift_extra')]
            if len(shifts) > 1 or (shifts and shifts[0] != len(acts) - 1):
                _fail('state %d: the shift must be the last action on %r' % (st.id, sym))
            for a in acts:
                if a[0] == 'shift' and not 0 < a[1] < n:
                    _fail('state %d shifts to missing state %d' % (st.id, a[1]))
                if a[0] == 'shift' and a[2] and len(acts) < 2:
                    _fail('state %d: a repetition shift needs its reduction' % st.id)
                if a[0] == 'reduce':
                    if a[2] > 255:
                        _fail('too many children')
                    if a[4] >= len(t.production_infos):
                        _fail('bad production id')
        for v, target in st.nonterminal.items():
            if target != 'extra' and not 0 < target < n:
                _fail('state %d: goto to missing state' % st.id)
            if ('N', v) not in symset:
                _fail('goto on unnumbered rule')
        if not 0 <= st.lex_state < len(t.main_lex):
            _fail('state %d: bad lex state' % st.id)
        if not 0 <= st.external_lex_state < len(t.external_lex_states):
            _fail('state %d: bad external lex state' % st.id)
        valid_ext = {s[1] for s in st.terminal if s[0] == 'E'}
        if st.external_lex_state and not valid_ext <= t.external_lex_states[st.external_lex_state]:
            _fail('state %d: external valid set does not match its entries' % st.id)
    info0 = t.production_infos[0]
    if info0.aliases or info0.fields:
        _fail('production id 0 must have neither aliases nor fields')
    for info in t.production_infos:
        names = [f for f, _ in info.fields]
        if names != sorted(names):
            _fail('field entries must be sorted')
        for _, locs in info.fields:
            if list(locs) != sorted(locs):
                _fail('field locations must be sorted by child index')
    for table in [t.main_lex] + ([t.keyword_lex] if t.keyword_lex is not None else []):
        for i, ls in enumerate(table):
            seen = ()
            from . import charset as cs
            for chars, nxt, _ in ls.advances:
                if cs.contains(chars, 0):
                    _fail('lex state %d matches NUL' % i)
                if cs.intersects(seen, chars):
                    _fail('lex state %d has overlapping transitions' % i)
                seen = cs.union(seen, chars)
                if not 0 <= nxt < len(table):
                    _fail('lex state %d advances to a missing state' % i)
    return True
