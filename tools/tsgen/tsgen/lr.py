"""LR(1) parse table construction.

Item sets are canonical LR(1): a state is identified by its kernel items
with their lookahead sets.  Items are interned to integers; lookahead sets
are Python integers used as bit sets (bit 0 = end of input, then the
lexical tokens, then the external tokens).
"""
from .prepare import Step, Production

KIND_ORDER = {'E': 0, 'END': 1, 'ENDX': 2, 'T': 3, 'N': 4}
# The end of a rule used as an extra: reduced without looking at the next token.
ENDX = ('ENDX', 0)


def prec_key(p):
    if p is None:
        return (0,)
    if isinstance(p, int):
        return (1, p)
    return (2, p)


ASSOC_KEY = {None: 0, 'left': 1, 'right': 2}


def opt_key(v):
    return (0,) if v is None else (1, v)


def step_sort_key(s):
    return (KIND_ORDER[s.symbol[0]], s.symbol[1], prec_key(s.precedence), ASSOC_KEY[s.associativity],
            opt_key(s.alias), opt_key(s.field))


class ProductionInfo:
    def __init__(self, aliases, fields):
        self.aliases = aliases     # tuple of alias or None, trailing Nones removed
        self.fields = fields       # tuple of (field_name, ((child_index, inherited), ...)) sorted

    def key(self):
        return (self.aliases, self.fields)


class ParseState:
    __slots__ = ('id', 'terminal', 'nonterminal', 'core', 'lex_state', 'external_lex_state', 'fragile')

    def __init__(self, sid, core):
        self.id = sid
        self.terminal = {}       # token symbol -> list of actions
        self.nonterminal = {}    # rule index -> goto state, or 'extra'
        self.core = core
        self.lex_state = 0
        self.external_lex_state = 0
        self.fragile = set()     # lookaheads whose entry is not reusable


class Builder:
    def __init__(self, g):
        self.g = g
        self.nT = len(g.lexical)
        self.nE = len(g.external_tokens)
        self.variables = g.variables
        # Productions: a global list; inlined productions are appended on demand.
        self.prods = []           # (variable, Production)
        self.var_prods = []
        for vi, v in enumerate(g.variables):
            ids = []
            for p in v.productions:
                self.prods.append((vi, p))
                ids.append(len(self.prods) - 1)
            self.var_prods.append(ids)
        self.inline = {s[2] for s in g.inline}
        self._inlined = {}
        self._item_key = {}
        self._key_ids = {}
        self._key_sort = []
        self._compute_variable_fields()
        self._compute_first_last()
        self._compute_additions()

    # ---- symbols and token bits ---------------------------------------
    def tid(self, sym):
        k, i = sym
        if k == 'T':
            return 1 + i
        if k == 'E':
            return 1 + self.nT + i
        raise ValueError(sym)

    def tsym(self, t):
        if t == 0:
            return ('END', 0)
        if t <= self.nT:
            return ('T', t - 1)
        if t <= self.nT + self.nE:
            return ('E', t - 1 - self.nT)
        return ENDX

    @property
    def endx_bit(self):
        """Lookahead bit standing for the end of a rule used as an extra."""
        return 1 << (1 + self.nT + self.nE)

    def _compute_variable_fields(self):
        g = self.g
        fields = [set() for _ in g.variables]
        supertypes = {(s[1], s[2]) for s in g.supertypes}
        changed = True
        while changed:
            changed = False
            for vi, v in enumerate(g.variables):
                f = fields[vi]
                before = len(f)
                for p in v.productions:
                    for s in p.steps:
                        if s.field is not None:
                            f.add(s.field)
                        if (s.symbol[0] == 'N' and s.alias is None
                                and s.symbol not in g.default_aliases
                                and s.symbol not in supertypes
                                and not g.variables[s.symbol[1]].visible()):
                            f |= fields[s.symbol[1]]
                if len(f) != before:
                    changed = True
        self.var_fields = fields

    def _compute_first_last(self):
        g = self.g
        nV = len(g.variables)
        first = [0] * nV
        last = [0] * nV
        changed = True
        while changed:
            changed = False
            for vi, v in enumerate(g.variables):
                f, l = first[vi], last[vi]
                for p in v.productions:
                    if not p.steps:
                        continue
                    s0 = p.steps[0].symbol
                    f |= first[s0[1]] if s0[0] == 'N' else (1 << self.tid(s0))
                    s1 = p.steps[-1].symbol
                    l |= last[s1[1]] if s1[0] == 'N' else (1 << self.tid(s1))
                if f != first[vi] or l != last[vi]:
                    first[vi], last[vi] = f, l
                    changed = True
        self.first_nt = first
        self.last_nt = last

    def first(self, sym):
        if sym[0] == 'N':
            return self.first_nt[sym[1]]
        return 1 << self.tid(sym)

    def last(self, sym):
        if sym[0] == 'N':
            return self.last_nt[sym[1]]
        return 1 << self.tid(sym)

    # ---- inlining -----------------------------------------------------
    def inlined(self, pid, step):
        """Productions replacing pid when its step `step` is an inlined rule."""
        key = (pid, step)
        if key in self._inlined:
            return self._inlined[key]
        vi, prod = self.prods[pid]
        result = None
        if step < len(prod.steps) and prod.steps[step].symbol[0] == 'N' \
                and prod.steps[step].symbol[1] in self.inline:
            result = []
            removed = prod.steps[step]
            for ipid in self.var_prods[removed.symbol[1]]:
                ins = self.prods[ipid][1]
                steps = [s.copy() for s in prod.steps[:step]]
                inserted = [s.copy() for s in ins.steps]
                for s in inserted:
                    if removed.alias is not None:
                        s.alias = removed.alias
                    if removed.field is not None:
                        s.field = removed.field
                if inserted:
                    if inserted[-1].precedence is None:
                        inserted[-1].precedence = removed.precedence
                    if inserted[-1].associativity is None:
                        inserted[-1].associativity = removed.associativity
                steps += inserted + [s.copy() for s in prod.steps[step + 1:]]
                dyn = prod.dynamic_precedence
                if abs(ins.dynamic_precedence) > abs(dyn):
                    dyn = ins.dynamic_precedence
                np = Production(steps, dyn)
                self.prods.append((vi, np))
                npid = len(self.prods) - 1
                sub = self.inlined(npid, step)
                if sub is not None:
                    result.extend(sub)
                else:
                    result.append(npid)
            # de-duplicate identical productions
            seen = set()
            uniq = []
            for p in result:
                k = self.prods[p][1].key()
                if k not in seen:
                    seen.add(k)
                    uniq.append(p)
            result = uniq
        self._inlined[key] = result
        return result

    def all_productions(self):
        """Base productions plus inlined ones (for follow-token analysis)."""
        return [p for _, p in self.prods]

    # ---- items --------------------------------------------------------
    def item_key(self, item):
        """Identity of an item: ignores the symbols already matched, except
        their aliases and fields (and symbols when inherited fields precede)."""
        r = self._item_key.get(item)
        if r is not None:
            return r
        pid, step, hpif = item
        vi, prod = self.prods[pid]
        steps = prod.steps
        prev = steps[step - 1] if step > 0 else None
        prec = prev.precedence if prev else None
        assoc = prev.associativity if prev else None
        prefix = tuple((s.alias, s.field, s.symbol if hpif else None) for s in steps[:step])
        suffix = tuple(s.key() for s in steps[step:])
        ident = (vi, step, prod.dynamic_precedence, len(steps), hpif, prec, assoc, prefix, suffix)
        kid = self._key_ids.get(ident)
        if kid is None:
            kid = len(self._key_sort)
            self._key_ids[ident] = kid
            sk = [step, vi, prod.dynamic_precedence, len(steps), prec_key(prec), ASSOC_KEY[assoc]]
            for i, s in enumerate(steps):
                if i < step:
                    sk.append((opt_key(s.alias), opt_key(s.field)))
                else:
                    sk.append(step_sort_key(s))
            sk.append(hpif)
            self._key_sort.append(tuple(sk))
        self._item_key[item] = kid
        return kid

    def _compute_additions(self):
        nV = len(self.variables)
        self.additions = [None] * nV
        for b in range(nV):
            info = {b: [0, True]}
            order = [b]
            stack = [b]
            while stack:
                c = stack.pop()
                fixed, prop = info[c]
                for pid in self.var_prods[c]:
                    steps = self.prods[pid][1].steps
                    if not steps:
                        continue
                    s0 = steps[0].symbol
                    if s0[0] != 'N':
                        continue
                    if len(steps) > 1:
                        nf, np = self.first(steps[1].symbol), False
                    else:
                        nf, np = fixed, prop
                    cur = info.get(s0[1])
                    if cur is None:
                        info[s0[1]] = [nf, np]
                        order.append(s0[1])
                        stack.append(s0[1])
                    else:
                        m = [cur[0] | nf, cur[1] or np]
                        if m != cur:
                            info[s0[1]] = m
                            stack.append(s0[1])
            adds = []
            for c in sorted(order):
                if c in self.inline:
                    continue
                fixed, prop = info[c]
                for pid in self.var_prods[c]:
                    sub = self.inlined(pid, 0)
                    for p in (sub if sub is not None else [pid]):
                        item = (p, 0, False)
                        adds.append((item, self.item_key(item), fixed, prop))
            self.additions[b] = adds

    def closure(self, kernel):
        """kernel: list of (item, lookaheads). Returns dict key -> [item, lookaheads]."""
        result = {}
        prods = self.prods
        for item, la in kernel:
            sub = self.inlined(item[0], item[1])
            if sub is not None:
                for p in sub:
                    self._add_item(result, (p, item[1], item[2]), la)
            else:
                self._add_item(result, item, la)
        return result

    def _add_item(self, result, item, la):
        steps = self.prods[item[0]][1].steps
        step = item[1]
        if step < len(steps):
            sym = steps[step].symbol
            if sym[0] == 'N':
                following = self.first(steps[step + 1].symbol) if step + 1 < len(steps) else la
                for aitem, akey, fixed, prop in self.additions[sym[1]]:
                    e = result.get(akey)
                    bits = fixed | following if prop else fixed
                    if e is None:
                        result[akey] = [aitem, bits]
                    else:
                        e[1] |= bits
        key = self.item_key(item)
        e = result.get(key)
        if e is None:
            result[key] = [item, la]
        else:
            e[1] |= la

    # ---- precedence ---------------------------------------------------
    def compare_precedence(self, left, left_syms, right, right_syms):
        li = isinstance(left, int)
        ri = isinstance(right, int)
        if li and ri and (left != 0 or right != 0):
            return (left > right) - (left < right)
        if li and right is None and left != 0:
            return (left > 0) - (left < 0)
        if left is None and ri and right != 0:
            return (0 > right) - (0 < right)
        for lst in self.g.precedence_orderings:
            saw_left = saw_right = False
            for entry in lst:
                ml = self._prec_entry_matches(entry, left, left_syms)
                mr = self._prec_entry_matches(entry, right, right_syms)
                if ml:
                    saw_left = True
                    if saw_right:
                        return -1
                elif mr:
                    saw_right = True
                    if saw_left:
                        return 1
        return 0

    def _prec_entry_matches(self, entry, prec, syms):
        if entry[0] == 'str':
            return prec == entry[1]
        if entry[0] == 'sym':
            return any(s[0] == 'N' and self.variables[s[1]].name == entry[1] for s in syms)
        return False

    # ---- production ids -------------------------------------------------
    def production_id(self, pid):
        vi, prod = self.prods[pid]
        aliases = []
        fields = {}
        for i, s in enumerate(prod.steps):
            aliases.append(s.alias)
            if s.field is not None:
                fields.setdefault(s.field, []).append((i, False))
            if s.symbol[0] == 'N' and not self.variables[s.symbol[1]].visible():
                for f in sorted(self.var_fields[s.symbol[1]]):
                    fields.setdefault(f, []).append((i, True))
        while aliases and aliases[-1] is None:
            aliases.pop()
        if len(prod.steps) > self.max_alias_len:
            self.max_alias_len = len(prod.steps)
        info = ProductionInfo(tuple(aliases), tuple((f, tuple(fields[f])) for f in sorted(fields)))
        k = info.key()
        idx = self.pinfo_ids.get(k)
        if idx is None:
            idx = len(self.production_infos)
            self.pinfo_ids[k] = idx
            self.production_infos.append(info)
        return idx

    # ---- main construction ------------------------------------------------
    def build(self):
        g = self.g
        self.states = []
        self.state_ids = {}
        self.core_ids = {}
        self.kernels = []
        self.aux_paths = []
        self._current_aux_out = ()
        self.production_infos = []
        self.pinfo_ids = {}
        self.max_alias_len = 0
        self.production_id_empty = self.production_id_for_empty()
        # augmented start: a pseudo production S' -> start
        self.prods.append((-1, Production([Step(('N', 0))], 0)))
        self.start_pid = len(self.prods) - 1
        self.expected_conflicts = {tuple(sorted(c)) for c in g.conflicts}
        self.unexpected_conflicts = set()
        self.extra_tokens = [(e[1], e[2]) for e in g.extra_symbols if e[1] != 'N']
        self.extra_rules = [e[2] for e in g.extra_symbols if e[1] == 'N']
        self._add_state([])
        self._add_state([((self.start_pid, 0, False), 1)])
        # One state per first token of the rules used as extras, entered from
        # every state by that token.
        by_first = {}
        for vi in self.extra_rules:
            for pid in self.var_prods[vi]:
                first = self.prods[pid][1].steps[0].symbol
                if first[0] == 'N':
                    from .prepare import GrammarError
                    raise GrammarError('a rule used as an extra must start with a token')
                by_first.setdefault(first, []).append(((pid, 1, False), self.endx_bit))
        self.extra_rule_states = []
        for first in sorted(by_first, key=lambda s: (KIND_ORDER[s[0]], s[1])):
            kernel = {}
            for item, la in by_first[first]:
                k = self.item_key(item)
                if k in kernel:
                    kernel[k][1] |= la
                else:
                    kernel[k] = [item, la]
            self.extra_rule_states.append((first, self._add_state([tuple(v) for v in kernel.values()])))
        qi = 0
        while qi < len(self.states):
            self._add_actions(qi)
            qi += 1
        return self.states

    def production_id_for_empty(self):
        info = ProductionInfo((), ())
        self.production_infos.append(info)
        self.pinfo_ids[info.key()] = 0
        return 0

    def _add_state(self, kernel):
        """kernel: list of (item, lookaheads) with distinct item keys."""
        keyed = sorted((self.item_key(it), la) for it, la in kernel)
        key = tuple(keyed)
        sid = self.state_ids.get(key)
        if sid is not None:
            return sid
        core = tuple(k for k, _ in keyed)
        cid = self.core_ids.setdefault(core, len(self.core_ids))
        sid = len(self.states)
        self.state_ids[key] = sid
        self.states.append(ParseState(sid, cid))
        self.kernels.append(kernel)
        self.aux_paths.append(self._current_aux_out)
        return sid

    def _add_actions(self, sid):
        state = self.states[sid]
        closure = self.closure(self.kernels[sid])
        entries = sorted(closure.items(), key=lambda kv: self._key_sort[kv[0]])
        term_succ = {}
        nonterm_succ = {}
        conflicts = set()
        reduction_info = {}
        prods = self.prods
        variables = self.variables
        aux = list(self.aux_paths[sid])
        for key, (item, la) in entries:
            pid, step, _ = item
            steps = prods[pid][1].steps
            if step < len(steps) and steps[step].symbol[0] == 'N' \
                    and variables[steps[step].symbol[1]].kind == 'auxiliary':
                target = steps[step].symbol
                ps = set()
                for _, (it2, _) in entries:
                    st2 = prods[it2[0]][1].steps
                    v2 = prods[it2[0]][0]
                    if it2[1] < len(st2) and st2[it2[1]].symbol == target and v2 >= 0 \
                            and variables[v2].kind != 'auxiliary':
                        ps.add(v2)
                aux.append((target[1], frozenset(ps)))
        self._current_aux = aux
        self._current_aux_out = tuple(aux)
        for key, (item, la) in entries:
            pid, step, hpif = item
            vi, prod = prods[pid]
            steps = prod.steps
            if step < len(steps):
                sym = steps[step].symbol
                nhpif = hpif
                if sym[0] == 'N':
                    if not variables[sym[1]].visible() and self.var_fields[sym[1]]:
                        nhpif = True
                    succ = nonterm_succ.setdefault(sym[1], {})
                else:
                    succ = term_succ.setdefault(sym, {})
                nitem = (pid, step + 1, nhpif)
                nkey = self.item_key(nitem)
                e = succ.get(nkey)
                if e is None:
                    succ[nkey] = [nitem, la]
                else:
                    e[1] |= la
            else:
                if vi == -1:
                    action = ('accept',)
                else:
                    action = ('reduce', vi, step, prod.dynamic_precedence, self.production_id(pid))
                prev = steps[step - 1] if step > 0 else None
                prec = prev.precedence if prev else None
                assoc = prev.associativity if prev else None
                bits = la
                while bits:
                    low = bits & -bits
                    bits ^= low
                    la_sym = self.tsym(low.bit_length() - 1)
                    entry = state.terminal.get(la_sym)
                    ri = reduction_info.get(la_sym)
                    if ri is None:
                        ri = reduction_info[la_sym] = {'prec': None, 'syms': [], 'left': False,
                                                       'right': False, 'none': False}
                    if not entry:
                        state.terminal[la_sym] = [action]
                    else:
                        c = self.compare_precedence(prec, [('N', vi)], ri['prec'], ri['syms'])
                        if c > 0:
                            entry[:] = [action]
                            conflicts.discard(la_sym)
                            ri = reduction_info[la_sym] = {'prec': None, 'syms': [], 'left': False,
                                                           'right': False, 'none': False}
                        elif c == 0:
                            entry.append(action)
                            conflicts.add(la_sym)
                        else:
                            continue
                    ri['prec'] = prec
                    if ('N', vi) not in ri['syms']:
                        ri['syms'].append(('N', vi))
                        ri['syms'].sort()
                    if assoc == 'left':
                        ri['left'] = True
                    elif assoc == 'right':
                        ri['right'] = True
                    else:
                        ri['none'] = True
        for sym in sorted(term_succ, key=lambda s: (KIND_ORDER[s[0]], s[1])):
            succ = term_succ[sym]
            nsid = self._add_state([tuple(v) for v in succ.values()])
            entry = state.terminal.get(sym)
            if entry:
                conflicts.add(sym)
                entry.append(('shift', nsid, False))
            else:
                state.terminal[sym] = [('shift', nsid, False)]
        for vi in sorted(nonterm_succ):
            succ = nonterm_succ[vi]
            nsid = self._add_state([tuple(v) for v in succ.values()])
            state.nonterminal[vi] = nsid
        for sym in sorted(conflicts, key=lambda s: (KIND_ORDER.get(s[0], 1), s[1])):
            self._handle_conflict(entries, state, sym, reduction_info[sym])
        if ENDX not in state.terminal:
            for first, target in self.extra_rule_states:
                if first not in state.terminal:
                    state.terminal[first] = [('shift', target, False)]
            for vi in self.extra_rules:
                state.nonterminal[vi] = 'extra'
            for extra in self.extra_tokens:
                if extra not in state.terminal:
                    state.terminal[extra] = [('shift_extra',)]

    def _handle_conflict(self, entries, state, la_sym, ri):
        entry = state.terminal[la_sym]
        la_bit = (1 if la_sym[0] == 'END' else self.endx_bit if la_sym == ENDX
                  else 1 << self.tid(la_sym))
        shift_prec = []
        conflicting = []
        for key, (item, la) in entries:
            pid, step, _ = item
            vi, prod = self.prods[pid]
            steps = prod.steps
            if step < len(steps):
                if step > 0 and self.first(steps[step].symbol) & la_bit:
                    if vi != -1:
                        conflicting.append(item)
                    p = (steps[step - 1].precedence, ('N', vi))
                    if p not in shift_prec:
                        shift_prec.append(p)
            elif la & la_bit:
                if vi != -1:
                    conflicting.append(item)
        last = entry[-1]
        if last[0] == 'shift':
            if conflicting:
                v0 = self.prods[conflicting[0][0]][0]
                if self.variables[v0].kind == 'auxiliary' and all(
                        self.prods[it[0]][0] == v0 for it in conflicting):
                    entry[-1] = ('shift', last[1], True)
                    return
            less = more = False
            for p, s in shift_prec:
                c = self.compare_precedence(p, [s], ri['prec'], ri['syms'])
                if c > 0:
                    more = True
                elif c < 0:
                    less = True
            if more and not less:
                del entry[:-1]
            elif less and not more:
                entry.pop()
            elif not less and not more:
                if ri['left'] and not ri['none'] and not ri['right']:
                    entry.pop()
                elif ri['right'] and not ri['none'] and not ri['left']:
                    del entry[:-1]
        if len(entry) > 1:
            self._record_conflict(entries, conflicting, la_sym)

    def _record_conflict(self, entries, conflicting, la_sym):
        """Actions left in conflict are kept for GLR parsing.  They are expected
        when the grammar declares the conflict; others are reported.  A
        repetition rule stands for the rules that use it on the way here."""
        parents = set()
        for item in conflicting:
            vi = self.prods[item[0]][0]
            if self.variables[vi].kind == 'auxiliary':
                for aux, ps in reversed(self._current_aux):
                    if aux == vi:
                        parents.update(ps)
                        break
            else:
                parents.add(vi)
        key = tuple(sorted(('sym', 'N', p) for p in parents))
        if key not in self.expected_conflicts:
            self.unexpected_conflicts.add(tuple(self.variables[p[2]].name for p in key))


