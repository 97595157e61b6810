"""From the LR(1) automaton to the final tables: lexical conflicts, keywords,
the error-recovery state, state merging, unit-reduction removal, state
ordering and the lexer tables."""
import unicodedata

from . import charset as cs
from .lexical import LexicalGrammar, TokenConflictMap, LexTableBuilder, minimize_lex_states
from .lr import Builder, ParseState


class Tables:
    pass


def following_tokens(b, g):
    n = len(g.lexical)
    result = [set() for _ in range(n)]
    for prod in b.all_productions():
        steps = prod.steps
        for i in range(1, len(steps)):
            left = b.last(steps[i - 1].symbol)
            right = b.first(steps[i].symbol)
            right_terms = {t - 1 for t in _bits(right) if 1 <= t <= n}
            for t in _bits(left):
                if 1 <= t <= n:
                    result[t - 1] |= right_terms
    for e in g.extra_symbols:
        if e[1] == 'T':
            for r in result:
                r.add(e[2])
            result[e[2]] = set(range(n))
    return result


def _bits(x):
    i = 0
    while x:
        if x & 1:
            yield i
        x >>= 1
        i += 1


class Coincidence:
    def __init__(self, states, n):
        self.by_token = [[] for _ in range(n)]
        self.mask = [0] * n
        for st in states:
            toks = [s[1] for s in st.terminal if s[0] == 'T']
            m = 0
            for t in toks:
                m |= 1 << t
            for t in toks:
                self.by_token[t].append(st.id)
                self.mask[t] |= m

    def contains(self, a, b):
        return bool(self.mask[a] >> b & 1)

    def states_with(self, a, b):
        sb = set(self.by_token[b])
        return [s for s in self.by_token[a] if s in sb]


def _alphabetical(lex, i):
    st = lex.nfa.closure([lex.start[i]])
    for chars, is_sep, _, _ in lex.transitions(st):
        if is_sep:
            continue
        for lo, hi in chars:
            if hi - lo > 100000:
                return False
            for c in range(lo, hi + 1):
                ch = chr(c)
                if not (ch == '_' or ch.isalpha()):
                    return False
    return True


def identify_keywords(g, lex, conflicts, coincident, states):
    if g.word is None:
        return set()
    word = g.word[2]
    n = len(g.lexical)
    candidates = set()
    for i in range(n):
        if (_alphabetical(lex, i) and conflicts.does_match_same_string(i, word)
                and not conflicts.does_match_different_string(i, word)):
            candidates.add(i)
    word_states = {st.id for st in states if ('T', word) in st.terminal}
    token_states = [set(ids) for ids in coincident.by_token]
    keywords = set()
    for t in sorted(candidates):
        ok = True
        for o in sorted(candidates):
            if o != t and conflicts.does_match_same_string(o, t):
                ok = False
                break
        if ok:
            for o in range(n):
                if o in candidates:
                    continue
                if (token_states[t] & token_states[o]) <= word_states:
                    continue
                if not conflicts.has_same_conflict_status(t, word, o):
                    ok = False
                    break
        if ok:
            keywords.add(t)
    return keywords


def populate_error_state(g, states, conflicts, coincident, keywords):
    state = states[0]
    n = len(g.lexical)
    free = []
    for i in range(n):
        bad = False
        for j in range(n):
            if j != i and not coincident.contains(i, j) and conflicts.does_match_shorter_or_longer(i, j):
                bad = True
                break
        if not bad:
            free.append(i)
    free_set = set(free)
    word = g.word[2] if g.word else None
    for i in range(n):
        if i not in free_set and i not in keywords and i != word:
            if any(not coincident.contains(i, t) and conflicts.does_conflict(i, t) for t in free):
                continue
        state.terminal.setdefault(('T', i), [('recover',)])
    for i, e in enumerate(g.external_tokens):
        if e.corresponding_internal is None:
            state.terminal.setdefault(('E', i), [('recover',)])
    state.terminal[('END', 0)] = [('recover',)]


def used_symbols(g, states):
    nT, nV, nE = len(g.lexical), len(g.variables), len(g.external_tokens)
    t_used, v_used, e_used = [False] * nT, [False] * nV, [False] * nE
    for st in states:
        for s in st.terminal:
            if s[0] == 'T':
                t_used[s[1]] = True
            elif s[0] == 'E':
                e_used[s[1]] = True
        for v in st.nonterminal:
            v_used[v] = True
    syms = [('END', 0)]
    for i in range(nT):
        if t_used[i]:
            if g.word is not None and g.word[2] == i:
                syms.insert(1, ('T', i))
            else:
                syms.append(('T', i))
    syms += [('E', i) for i in range(nE) if e_used[i]]
    syms += [('N', i) for i in range(nV) if v_used[i]]
    return syms


def _referenced(st):
    for acts in st.terminal.values():
        for a in acts:
            if a[0] == 'shift':
                yield a[1]
    for v in st.nonterminal.values():
        if v != 'extra':
            yield v


def _update_refs(st, fn):
    for sym, acts in st.terminal.items():
        for i, a in enumerate(acts):
            if a[0] == 'shift':
                r = fn(a[1], st)
                if r != a[1]:
                    acts[i] = ('shift', r, a[2])
    for sym, v in list(st.nonterminal.items()):
        if v != 'extra':
            r = fn(v, st)
            if r != v:
                st.nonterminal[sym] = r


class Minimizer:
    def __init__(self, g, states, conflicts, keywords, aliased_symbols):
        self.g = g
        self.states = states
        self.conflicts = conflicts
        self.keywords = keywords
        self.aliased_symbols = aliased_symbols
        self.word = g.word[2] if g.word else None
        self.internal_external = {e.corresponding_internal[2] for e in g.external_tokens
                                  if e.corresponding_internal is not None}

    def run(self):
        self.merge_compatible_states()
        self.remove_unit_reductions()
        self.remove_unused_states()
        self.reorder_states()
        return self.states

    def _prepare_masks(self):
        conflict = self.conflicts.masks()[0]
        kw_mask = 0
        for k in self.keywords:
            kw_mask |= 1 << k
        adjusted = []
        for nt in range(len(conflict)):
            m = conflict[nt]
            if nt in self.keywords and self.word is not None:
                m &= ~(1 << self.word)
            if nt == self.word:
                m &= ~kw_mask
            adjusted.append(m)
        self.conflict_mask = adjusted
        self.tmask = {}
        for st in self.states:
            m = 0
            for tok in st.terminal:
                if tok[0] == 'T':
                    m |= 1 << tok[1]
            self.tmask[id(st)] = m

    def token_conflicts(self, right_state, new_token):
        if new_token[0] in ('E', 'ENDX'):
            return True
        # The end of input is looked up like lexical token 0, as the reference
        # generator does; this keeps the same states apart.
        nt = new_token[1]
        if new_token[0] == 'T' and nt in self.internal_external:
            return True
        if new_token[0] == 'END':
            return bool(self.conflicts.masks()[0][0] & self.tmask[id(right_state)])
        return bool(self.conflict_mask[nt] & self.tmask[id(right_state)])

    def entries_conflict(self, la, ra, groups):
        if len(la) != len(ra):
            return True
        for l, r in zip(la, ra):
            if l != r:
                if l[0] == 'shift' and r[0] == 'shift' and groups[l[1]] == groups[r[1]] and l[2] == r[2]:
                    continue
                return True
        return False

    def states_conflict(self, left, right, groups):
        for tok, le in left.terminal.items():
            re_ = right.terminal.get(tok)
            if re_ is not None:
                if self.entries_conflict(le, re_, groups):
                    return True
            elif self.token_conflicts(right, tok):
                return True
        for tok in right.terminal:
            if tok not in left.terminal and self.token_conflicts(left, tok):
                return True
        return False

    def _shift_targets(self, st):
        r = self._shifts.get(id(st))
        if r is None:
            r = {tok: acts[-1][1] for tok, acts in st.terminal.items() if acts[-1][0] == 'shift'}
            self._shifts[id(st)] = r
        return r

    def successors_differ(self, s1, s2, groups):
        t2 = self._shift_targets(s2)
        for tok, target in self._shift_targets(s1).items():
            other = t2.get(tok)
            if other is not None and groups[target] != groups[other]:
                return True
        for sym, v1 in s1.nonterminal.items():
            v2 = s2.nonterminal.get(sym)
            if v2 is not None:
                if v1 == 'extra' and v2 == 'extra':
                    continue
                if v1 == 'extra' or v2 == 'extra':
                    return True
                if groups[v1] != groups[v2]:
                    return True
        return False

    def split_groups(self, by_group, groups, fn):
        result = False
        gid = 0
        states = self.states
        while gid < len(by_group):
            ids = by_group[gid]
            split = set()
            split_list = []
            for i, left_id in enumerate(ids):
                if left_id in split:
                    continue
                left = states[left_id]
                for right_id in ids[i + 1:]:
                    if right_id in split:
                        continue
                    if fn(left, states[right_id], groups):
                        split.add(right_id)
                        split_list.append(right_id)
            if split_list:
                result = True
                by_group[gid] = [i for i in ids if i not in split]
                ngid = len(by_group)
                for s in split_list:
                    groups[s] = ngid
                by_group.append(split_list)
            gid += 1
        return result

    def merge_compatible_states(self):
        states = self.states
        self._prepare_masks()
        self._shifts = {}
        ncore = 1 + max(s.core for s in states)
        by_group = [[] for _ in range(ncore)]
        groups = []
        for i, s in enumerate(states):
            by_group[s.core].append(i)
            groups.append(s.core)
        self.split_groups(by_group, groups, self.states_conflict)
        while self.split_groups(by_group, groups, self.successors_differ):
            pass
        new_states = []
        for gid, ids in enumerate(by_group):
            st = states[ids[0]]
            for o in ids[1:]:
                other = states[o]
                for k, v in other.terminal.items():
                    st.terminal[k] = v
                for k, v in other.nonterminal.items():
                    st.nonterminal[k] = v
            _update_refs(st, lambda sid, _s: groups[sid])
            st.id = gid
            new_states.append(st)
        self.states = new_states

    def remove_unit_reductions(self):
        g = self.g
        supertypes = {s[2] for s in g.supertypes if s[1] == 'N'}
        unit = {}
        for i, st in enumerate(self.states):
            only = True
            sym = None
            for acts in st.terminal.values():
                for a in acts:
                    if a[0] == 'shift_extra':
                        continue
                    if (a[0] == 'reduce' and a[2] == 1 and a[4] == 0
                            and ('N', a[1]) not in g.default_aliases
                            and a[1] not in supertypes
                            and ('N', a[1]) not in self.aliased_symbols
                            and g.variables[a[1]].kind != 'named'
                            and (sym is None or sym == a[1])):
                        sym = a[1]
                        continue
                    only = False
                    break
                if not only:
                    break
            if sym is not None and only:
                unit[i] = sym
        for st in self.states:
            while True:
                changed = [False]

                def fn(other, s):
                    u = unit.get(other)
                    if u is not None:
                        tgt = s.nonterminal.get(u)
                        if isinstance(tgt, int) and tgt != other:
                            changed[0] = True
                            return tgt
                    return other
                _update_refs(st, fn)
                if not changed[0]:
                    break

    def remove_unused_states(self):
        states = self.states
        used = [False] * len(states)
        used[0] = used[1] = True
        for st in states:
            for r in _referenced(st):
                used[r] = True
        repl = []
        removed = 0
        for i in range(len(states)):
            repl.append(i - removed)
            if not used[i]:
                removed += 1
        new = []
        for i, st in enumerate(states):
            if used[i]:
                _update_refs(st, lambda sid, _s: repl[sid])
                st.id = len(new)
                new.append(st)
        self.states = new

    def reorder_states(self):
        states = self.states

        def key(i):
            if i <= 1:
                return (i - 1000000, i)
            st = states[i]
            return (-(len(st.terminal) + len(st.nonterminal)), i)
        order = sorted(range(len(states)), key=key)
        new_id = [0] * len(states)
        for n, o in enumerate(order):
            new_id[o] = n
        new = []
        for o in order:
            st = states[o]
            _update_refs(st, lambda sid, _s: new_id[sid])
            st.id = len(new)
            new.append(st)
        self.states = new


def merge_token_set(entry, other, bad):
    """entry/other: [token mask, has_end]. Merges other into entry unless a
    token of one set would lexically disturb the tokens of the other."""
    a, b = entry[0], other[0]
    diff = a ^ b
    i = 0
    while diff:
        if diff & 1:
            without = b if (a >> i) & 1 else a
            if bad[i] & without:
                return False
        diff >>= 1
        i += 1
    entry[0] = a | b
    entry[1] = entry[1] or other[1]
    return True


def _lex_merge_masks(n, conflicts, coincident):
    conflict, cprefix, overlap, overlapped_by = conflicts.masks()
    bad = []
    for i in range(n):
        m = conflict[i] | cprefix[i]
        m |= (overlap[i] | overlapped_by[i]) & ~coincident.mask[i]
        bad.append(m)
    return bad


def build_lex_tables(g, lex, states, keywords, conflicts, coincident):
    n = len(g.lexical)
    word = g.word[2] if g.word else None
    bad = _lex_merge_masks(n, conflicts, coincident)
    groups = []
    for i, st in enumerate(states):
        if ('ENDX', 0) in st.terminal:
            continue          # reduces without lexing (lex state -1)
        m = 0
        has_end = False
        for s in st.terminal:
            if s[0] == 'T':
                m |= 1 << (word if s[1] in keywords else s[1])
            elif s[0] == 'END':
                has_end = True
        toks = [m, has_end]
        for entry in groups:
            if merge_token_set(entry[0], toks, bad):
                entry[1].append(i)
                break
        else:
            groups.append((toks, [i]))
    builder = LexTableBuilder(lex)
    roots = []
    for (m, has_end), ids in groups:
        toks = [t for t in range(n) if (m >> t) & 1]
        sid = builder.add_state_for_tokens(toks, has_end)
        roots.append(sid)
        for i in ids:
            states[i].lex_state = sid
    main, mapping = minimize_lex_states(builder.states, roots)
    for st in states:
        if ('ENDX', 0) in st.terminal:
            st.lex_state = None
        else:
            st.lex_state = mapping[st.lex_state]
    kw = None
    if word is not None:
        kb = LexTableBuilder(lex)
        kb.add_state_for_tokens(sorted(keywords), False)
        kw, _ = minimize_lex_states(kb.states, [0])
    return main, kw


def populate_external_lex_states(g, states):
    corr = {}
    for i, e in enumerate(g.external_tokens):
        if e.corresponding_internal is not None:
            corr[e.corresponding_internal[2]] = i
    sets = [frozenset()]
    for st in states:
        toks = set()
        for s in st.terminal:
            if s[0] == 'E':
                toks.add(s[1])
            elif s[0] == 'T' and s[1] in corr:
                toks.add(corr[s[1]])
        fs = frozenset(toks)
        if fs in sets:
            st.external_lex_state = sets.index(fs)
        else:
            sets.append(fs)
            st.external_lex_state = len(sets) - 1
    return sets


def mark_fragile_tokens(g, states, conflicts):
    """An entry's token may be reused from another parse version only when no
    other token valid in the state overlaps it lexically."""
    overlapped_by = conflicts.masks()[3]
    for st in states:
        m = 0
        for s in st.terminal:
            if s[0] == 'T':
                m |= 1 << s[1]
        st.fragile = set()
        for sym, acts in st.terminal.items():
            if acts == [('recover',)]:
                st.fragile.add(sym)
            elif sym[0] == 'T' and overlapped_by[sym[1]] & m:
                st.fragile.add(sym)


def build_tables(g):
    b = Builder(g)
    states = b.build()
    lex = LexicalGrammar(g)
    follow = following_tokens(b, g)
    conflicts = TokenConflictMap(lex, follow)
    n = len(g.lexical)
    coincident = Coincidence(states, n)
    keywords = identify_keywords(g, lex, conflicts, coincident, states)
    populate_error_state(g, states, conflicts, coincident, keywords)
    symbols = used_symbols(g, states)
    aliased = set()
    for v in g.variables:
        for p in v.productions:
            for s in p.steps:
                if s.alias is not None:
                    aliased.add(s.symbol)
    states = Minimizer(g, states, conflicts, keywords, aliased).run()
    main_lex, kw_lex = build_lex_tables(g, lex, states, keywords, conflicts, coincident)
    ext_sets = populate_external_lex_states(g, states)
    mark_fragile_tokens(g, states, conflicts)
    t = Tables()
    t.builder = b
    t.unexpected_conflicts = sorted(b.unexpected_conflicts)
    t.states = states
    t.symbols = symbols
    t.keywords = keywords
    t.main_lex = main_lex
    t.keyword_lex = kw_lex
    t.external_lex_states = ext_sets
    t.production_infos = b.production_infos
    t.max_alias_len = b.max_alias_len
    t.lex = lex
    t.conflicts = conflicts
    return t
