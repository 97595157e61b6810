"""Token NFAs, lexical conflict analysis and lexer DFAs."""
import bisect

from . import charset as cs
from . import regex
from .rules import PREC, IS_MAIN

ADV, SPLIT, ACCEPT = 0, 1, 2


class Nfa:
    def __init__(self):
        self.kind = []
        self.a = []       # adv: charset | split: left | accept: variable
        self.b = []       # adv: next | split: right | accept: precedence
        self.prec = []
        self.sep = []
        self.var = []     # variable owning the state
        self._closure = {}

    def add(self, kind, a, b, prec=0, sep=False, var=0):
        self.kind.append(kind)
        self.a.append(a)
        self.b.append(b)
        self.prec.append(prec)
        self.sep.append(sep)
        self.var.append(var)
        return len(self.kind) - 1

    def closure(self, ids):
        key = tuple(ids)
        r = self._closure.get(key)
        if r is not None:
            return r
        seen = set()
        out = set()
        stack = list(ids)
        kind = self.kind
        while stack:
            s = stack.pop()
            if s in seen:
                continue
            seen.add(s)
            if kind[s] == SPLIT:
                stack.append(self.a[s])
                stack.append(self.b[s])
            else:
                out.add(s)
        r = tuple(sorted(out))
        self._closure[key] = r
        return r


class LexicalGrammar:
    """Builds one NFA for all tokens; each token owns a contiguous state range."""

    def __init__(self, prepared):
        self.variables = prepared.lexical
        self.nfa = Nfa()
        self.start = []
        self.implicit_precedence = []
        seps = []
        for r in prepared.separators:
            seps.append(r)
        for i, v in enumerate(self.variables):
            rule = v.rule
            immediate = rule[0] == 'meta' and rule[1][IS_MAIN]
            comp_prec = 0
            if rule[0] == 'meta' and isinstance(rule[1][PREC], int):
                comp_prec = rule[1][PREC]
            accept = self.nfa.add(ACCEPT, i, comp_prec, var=i)
            self._var = i
            self._sep = False
            self._prec = [0]
            start = self._expand(rule, accept)
            if accept in self.nfa.closure([start]):
                raise ValueError('the token %r matches the empty string' % v.name)
            if not immediate and seps:
                self._sep = True
                loop = self.nfa.add(SPLIT, None, None, sep=True, var=i)
                alts = [self._expand(s, loop) for s in seps]
                first = self._chain(alts)
                self.nfa.a[loop] = first
                self.nfa.b[loop] = start
                start = self.nfa.add(SPLIT, first, start, sep=True, var=i)
            self.start.append(start)
            self.implicit_precedence.append(_implicit_precedence(rule))
        self.var_of = self.nfa.var
        self._trans = {}

    def _chain(self, starts):
        cur = starts[-1]
        for s in reversed(starts[:-1]):
            cur = self.nfa.add(SPLIT, s, cur, sep=self._sep, var=self._var)
        return cur

    def _charset_node(self, ranges, nxt):
        ranges = cs.difference(ranges, ((0, 0),))
        if not ranges:
            raise ValueError('empty character set in token %r' % self.variables[self._var].name)
        return self.nfa.add(ADV, ranges, nxt, self._prec[-1], self._sep, self._var)

    def _expand(self, rule, nxt):
        t = rule[0]
        if t == 'str':
            for ch in reversed(rule[1]):
                nxt = self._charset_node(((ord(ch), ord(ch)),), nxt)
            return nxt
        if t == 'pat':
            return self._expand_re(regex.parse(rule[1], rule[2]), nxt)
        if t == 'blank':
            return nxt
        if t == 'seq':
            for m in reversed(rule[1]):
                nxt = self._expand(m, nxt)
            return nxt
        if t == 'choice':
            return self._chain([self._expand(m, nxt) for m in rule[1]])
        if t == 'repeat':
            loop = self.nfa.add(SPLIT, None, None, sep=self._sep, var=self._var)
            start = self._expand(rule[1], loop)
            self.nfa.a[loop] = start
            self.nfa.b[loop] = nxt
            return start
        if t == 'meta':
            p = rule[1][PREC]
            if isinstance(p, int):
                self._prec.append(p)
                r = self._expand(rule[2], nxt)
                self._prec.pop()
                return r
            return self._expand(rule[2], nxt)
        if t == 'sym':
            raise ValueError('tokens cannot refer to other rules')
        raise ValueError('bad token rule %r' % (t,))

    def _expand_re(self, node, nxt):
        t = node[0]
        if t == 'chars':
            return self._charset_node(node[1], nxt)
        if t == 'blank':
            return nxt
        if t == 'seq':
            for m in reversed(node[1]):
                nxt = self._expand_re(m, nxt)
            return nxt
        if t == 'choice':
            return self._chain([self._expand_re(m, nxt) for m in node[1]])
        if t == 'repeat':
            loop = self.nfa.add(SPLIT, None, None, sep=self._sep, var=self._var)
            start = self._expand_re(node[1], loop)
            self.nfa.a[loop] = start
            self.nfa.b[loop] = nxt
            return start
        raise ValueError(t)

    # ---- cursor operations over closed state sets ----------------------
    def completions(self, states):
        nfa = self.nfa
        return [(nfa.a[s], nfa.b[s]) for s in states if nfa.kind[s] == ACCEPT]

    def transitions(self, states):
        """Disjoint (charset, is_sep, precedence, targets) groups, sorted by charset."""
        r = self._trans.get(states)
        if r is not None:
            return r
        nfa = self.nfa
        kind, chars_of, nxt, sep, prec = nfa.kind, nfa.a, nfa.b, nfa.sep, nfa.prec
        events = []
        for s in states:
            if kind[s] == ADV:
                for lo, hi in chars_of[s]:
                    events.append((lo, 1, s))
                    events.append((hi + 1, 0, s))
        events.sort()
        active = {}
        groups = {}
        order = []
        keys = {}
        prev = None
        i = 0
        n = len(events)
        while i < n:
            pos = events[i][0]
            if active and prev is not None and pos > prev:
                ak = frozenset(active)
                key = keys.get(ak)
                if key is None:
                    key = (tuple(sorted(set(nxt[x] for x in ak))), all(sep[x] for x in ak),
                           max(prec[x] for x in ak))
                    keys[ak] = key
                g = groups.get(key)
                if g is None:
                    g = groups[key] = []
                    order.append(key)
                if g and g[-1][1] == prev - 1:
                    g[-1] = (g[-1][0], pos - 1)
                else:
                    g.append((prev, pos - 1))
            while i < n and events[i][0] == pos:
                _, start, x = events[i]
                if start:
                    active[x] = active.get(x, 0) + 1
                else:
                    c = active[x] - 1
                    if c:
                        active[x] = c
                    else:
                        del active[x]
                i += 1
            prev = pos
        out = [(tuple(groups[key]), key[1], key[2], key[0]) for key in order]
        out.sort(key=lambda t: t[0])
        self._trans[states] = out
        return out

    def has_sep(self, states):
        return any(t[1] for t in self.transitions(states))

    def variables_of(self, raw_states):
        return sorted(set(self.var_of[s] for s in raw_states))

    def prefer_token(self, left, right):
        """left/right: (precedence, index). True when left wins."""
        if left[0] > right[0]:
            return True
        if left[0] < right[0]:
            return False
        li = self.implicit_precedence[left[1]]
        ri = self.implicit_precedence[right[1]]
        if li != ri:
            return li > ri
        return left[1] < right[1]

    def prefer_transition(self, trans, completed_id, completed_prec, has_sep):
        prec = trans[2]
        if prec < completed_prec:
            return False
        if prec == completed_prec:
            if trans[1]:
                return False
            if has_sep and completed_id not in set(self.var_of[s] for s in trans[3]):
                return False
        return True

    def best_completion(self, states):
        best = None
        for vid, prec in self.completions(states):
            if best is not None and self.prefer_token((best[1], best[0]), (prec, vid)):
                continue
            best = (vid, prec)
        return best


def _implicit_precedence(rule):
    if rule[0] == 'str':
        return 2
    if rule[0] == 'meta':
        inner = _implicit_precedence(rule[2])
        return inner + 1 if rule[1][IS_MAIN] else inner
    return 0


class Status:
    __slots__ = ('matches_prefix', 'does_match_continuation', 'does_match_valid_continuation',
                 'does_match_separators', 'matches_same_string', 'matches_different_string')

    def __init__(self):
        for k in self.__slots__:
            setattr(self, k, False)

    def key(self):
        return tuple(getattr(self, k) for k in self.__slots__)


class TokenConflictMap:
    """Pairwise lexical relations between tokens."""

    def __init__(self, lex, following_tokens):
        self.lex = lex
        n = self.n = len(lex.variables)
        self.following_tokens = following_tokens
        starting = []
        for i in range(n):
            st = lex.nfa.closure([lex.start[i]])
            chars = ()
            for t in lex.transitions(st):
                chars = cs.union(chars, t[0])
            starting.append(chars)
        self.starting_chars = starting
        following = []
        for i in range(n):
            chars = ()
            for j in following_tokens[i]:
                chars = cs.union(chars, starting[j])
            following.append(chars)
        self.following_chars = following
        self.status = [[None] * n for _ in range(n)]
        for i in range(n):
            for j in range(i):
                a, b = self._compute(i, j)
                self.status[i][j] = a
                self.status[j][i] = b
            self.status[i][i] = Status()

    def _compute(self, i, j):
        lex = self.lex
        sepstate = lex.nfa.sep
        res = {i: Status(), j: Status()}
        visited = set()
        queue = [(lex.start[i], lex.start[j])]
        while queue:
            raw = queue.pop()
            states = lex.nfa.closure(raw)
            live = set(lex.var_of[s] for s in states)
            if len(live) == 1:
                (only,) = live
                res[only].matches_different_string = True
                continue
            # A token that has matched text which the other token can still
            # skip as leading separators.
            for vid, _ in lex.completions(states):
                other = j if vid == i else i
                if any(sepstate[s] and lex.var_of[s] == other for s in states):
                    res[vid].does_match_separators = True
            completion = None
            for vid, prec in lex.completions(states):
                if completion is not None:
                    if vid == completion[0]:
                        continue
                    if lex.prefer_token((completion[1], completion[0]), (prec, vid)):
                        winner = completion[0]
                    else:
                        winner = vid
                        completion = (vid, prec)
                    res[winner].matches_same_string = True
                else:
                    completion = (vid, prec)
            trans = lex.transitions(states)
            has_sep = any(t[1] for t in trans)
            for t in trans:
                can_advance = True
                if completion is not None:
                    completed = completion[0]
                    advanced = None
                    contains_completed = False
                    # The completed token's own leading separators do not count:
                    # only a state inside its body means it keeps matching.
                    for s in t[3]:
                        v = lex.var_of[s]
                        if v == completed:
                            if not sepstate[s]:
                                contains_completed = True
                                break
                        else:
                            advanced = v
                    if advanced is not None and not contains_completed:
                        if t[1]:
                            res[completed].does_match_separators = True
                        elif (not any(sepstate[s] and lex.var_of[s] == advanced for s in states)
                              and lex.prefer_transition(t, completed, completion[1], has_sep)):
                            # A continuation: the other token has consumed the
                            # completed token's text as part of its own body (not
                            # as leading separators, which are not token text).
                            st = res[advanced]
                            st.does_match_continuation = True
                            if cs.intersects(t[0], self.following_chars[completed]):
                                st.does_match_valid_continuation = True
                        if not lex.prefer_transition(t, completed, completion[1], has_sep):
                            res[completed].matches_prefix = True
                            can_advance = False
                if can_advance and t[3] not in visited:
                    visited.add(t[3])
                    queue.append(t[3])
        return res[i], res[j]

    def masks(self):
        """Bit masks over tokens, computed once: conflict[i] has j when
        does_conflict(i, j) or does_match_same_string(i, j); prefix[i] has j
        when does_match_prefix(i, j); overlap[i] has j when does_overlap(j, i)
        or does_overlap(i, j)."""
        if hasattr(self, '_masks'):
            return self._masks
        n = self.n
        conflict = [0] * n
        cprefix = [0] * n
        overlap = [0] * n
        overlapped_by = [0] * n
        for i in range(n):
            row = self.status[i]
            for j in range(n):
                st = row[j]
                if st.does_match_valid_continuation or st.does_match_separators or st.matches_same_string:
                    conflict[i] |= 1 << j
                if st.matches_prefix:
                    cprefix[i] |= 1 << j
                if (st.does_match_separators or st.matches_prefix or st.matches_same_string
                        or st.does_match_continuation):
                    overlap[i] |= 1 << j
                    overlapped_by[j] |= 1 << i
        self._masks = (conflict, cprefix, overlap, overlapped_by)
        return self._masks

    def does_conflict(self, i, j):
        s = self.status[i][j]
        return s.does_match_valid_continuation or s.does_match_separators or s.matches_same_string

    def does_match_shorter_or_longer(self, i, j):
        s = self.status[i][j]
        r = self.status[j][i]
        return (s.does_match_valid_continuation or s.does_match_separators) and not r.does_match_separators

    def does_match_same_string(self, i, j):
        return self.status[i][j].matches_same_string

    def does_match_different_string(self, i, j):
        return self.status[i][j].matches_different_string

    def does_match_prefix(self, i, j):
        return self.status[i][j].matches_prefix

    def does_overlap(self, i, j):
        s = self.status[i][j]
        return (s.does_match_separators or s.matches_prefix or s.matches_same_string
                or s.does_match_continuation)

    def has_same_conflict_status(self, a, b, other):
        return self.status[a][other].key() == self.status[b][other].key()


class LexState:
    __slots__ = ('accept', 'eof', 'advances')

    def __init__(self):
        self.accept = None      # token index, 'end' or None
        self.eof = None         # state reached on end of input
        self.advances = []      # (charset, next_state, skip)


class LexTableBuilder:
    def __init__(self, lex):
        self.lex = lex
        self.states = []
        self.ids = {}
        self.queue = []

    def add_state_for_tokens(self, tokens, eof_valid):
        starts = [self.lex.start[t] for t in sorted(tokens)]
        sid = self._add(starts, eof_valid)
        self._drain()
        return sid

    def _add(self, raw, eof_valid):
        closed = self.lex.nfa.closure(sorted(raw))
        key = (closed, eof_valid)
        sid = self.ids.get(key)
        if sid is None:
            sid = len(self.states)
            self.ids[key] = sid
            self.states.append(LexState())
            self.queue.append((sid, closed, eof_valid))
        return sid

    def _drain(self):
        lex = self.lex
        while self.queue:
            sid, states, eof_valid = self.queue.pop(0)
            st = self.states[sid]
            completion = lex.best_completion(states)
            trans = lex.transitions(states)
            has_sep = any(t[1] for t in trans)
            if eof_valid:
                st.eof = self._add([], False)
            for t in trans:
                if completion is not None and not lex.prefer_transition(t, completion[0], completion[1], has_sep):
                    continue
                nxt = self._add(list(t[3]), eof_valid and t[1])
                st.advances.append((t[0], nxt, t[1]))
            if completion is not None:
                st.accept = completion[0]
            elif not states:
                st.accept = 'end'


def minimize_lex_states(states, roots):
    """Merges equivalent lexer states; returns (new_states, old->new map)."""
    n = len(states)
    group = {}
    keys = {}
    for i, s in enumerate(states):
        k = (s.accept, s.eof is not None)
        group[i] = keys.setdefault(k, len(keys))
    while True:
        keys = {}
        new_group = {}
        for i, s in enumerate(states):
            k = (group[i], None if s.eof is None else group[s.eof],
                 tuple((c, group[nx], sk) for c, nx, sk in s.advances))
            new_group[i] = keys.setdefault(k, len(keys))
        if len(keys) == len(set(group.values())):
            group = new_group
            break
        group = new_group
    # Number groups in breadth-first order from the roots.
    order = {}
    queue = []
    for r in roots:
        g = group[r]
        if g not in order:
            order[g] = len(order)
            queue.append(r)
    rep = {}
    for i in range(n):
        rep.setdefault(group[i], i)
    qi = 0
    while qi < len(queue):
        s = states[queue[qi]]
        qi += 1
        succ = ([s.eof] if s.eof is not None else []) + [nx for _, nx, _ in s.advances]
        for nx in succ:
            g = group[nx]
            if g not in order:
                order[g] = len(order)
                queue.append(rep[g])
    new_states = [None] * len(order)
    for g, idx in order.items():
        old = states[rep[g]]
        ns = LexState()
        ns.accept = old.accept
        ns.eof = None if old.eof is None else order[group[old.eof]]
        merged = {}
        for c, nx, sk in old.advances:
            k = (order[group[nx]], sk)
            merged[k] = cs.union(merged.get(k, ()), c)
        ns.advances = sorted(((c, k[0], k[1]) for k, c in merged.items()), key=lambda t: t[0])
        new_states[idx] = ns
    mapping = {i: order[group[i]] for i in range(n) if group[i] in order}
    return new_states, mapping
