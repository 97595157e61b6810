"""Turns a grammar description into a syntax grammar and a lexical grammar.

Steps: intern symbol names, extract tokens, expand repetitions into
auxiliary binary rules, flatten rules into productions, find default
aliases and build the inlined productions.
"""
import json

from .rules import (from_json, choice, BLANK, DEFAULT_PARAMS, PREC, DYN, ASSOC,
                    IS_TOKEN, IS_MAIN, ALIAS, FIELD)


class GrammarError(Exception):
    pass


class Variable:
    __slots__ = ('name', 'kind', 'rule', 'productions')

    def __init__(self, name, kind, rule):
        self.name = name
        self.kind = kind          # 'named' 'anonymous' 'hidden' 'auxiliary'
        self.rule = rule
        self.productions = None

    def visible(self):
        return self.kind in ('named', 'anonymous')


class Step:
    """One symbol of a production with the metadata that applies to it."""
    __slots__ = ('symbol', 'precedence', 'associativity', 'alias', 'field')

    def __init__(self, symbol, precedence=None, associativity=None, alias=None, field=None):
        self.symbol = symbol
        self.precedence = precedence
        self.associativity = associativity
        self.alias = alias
        self.field = field

    def key(self):
        return (self.symbol, self.precedence, self.associativity, self.alias, self.field)

    def copy(self):
        return Step(self.symbol, self.precedence, self.associativity, self.alias, self.field)


class Production:
    __slots__ = ('steps', 'dynamic_precedence')

    def __init__(self, steps=None, dynamic_precedence=0):
        self.steps = steps if steps is not None else []
        self.dynamic_precedence = dynamic_precedence

    def key(self):
        return (tuple(s.key() for s in self.steps), self.dynamic_precedence)


class ExternalToken:
    __slots__ = ('name', 'kind', 'corresponding_internal')

    def __init__(self, name, kind, corresponding_internal):
        self.name = name
        self.kind = kind
        self.corresponding_internal = corresponding_internal


class Grammar:
    """Input grammar: the content of a grammar.json file."""

    def __init__(self, data):
        self.name = data['name']
        self.rules = [(name, from_json(rule)) for name, rule in data['rules'].items()]
        self.extras = [from_json(r) for r in data.get('extras', [{'type': 'PATTERN', 'value': '\\s'}])]
        self.externals = [from_json(r) for r in data.get('externals', [])]
        self.word = data.get('word')
        self.conflicts = [list(c) for c in data.get('conflicts', [])]
        self.inline = list(data.get('inline', []))
        self.supertypes = list(data.get('supertypes', []))
        self.precedences = [[from_json(e) for e in lst] for lst in data.get('precedences', [])]
        self.version = tuple(data.get('version', (0, 0, 0)))
        if any(data.get('reserved', {}).values()):
            raise GrammarError('reserved word sets are not supported')

    @classmethod
    def from_json_file(cls, path):
        with open(path, encoding='utf-8') as f:
            return cls(json.load(f))


def kind_for_name(name):
    return 'hidden' if name.startswith('_') else 'named'


def _map_rule(rule, fn):
    """Rebuild a rule bottom-up, applying fn to symbol nodes."""
    t = rule[0]
    if t == 'sym':
        return fn(rule)
    if t in ('seq', 'choice'):
        return (t, tuple(_map_rule(m, fn) for m in rule[1]))
    if t == 'repeat':
        return ('repeat', _map_rule(rule[1], fn))
    if t == 'meta':
        return ('meta', rule[1], _map_rule(rule[2], fn))
    return rule


class Prepared:
    """The syntax grammar and lexical grammar used by table construction."""


def prepare(grammar):
    g = Prepared()
    g.name = grammar.name
    # ---- intern symbols -------------------------------------------------
    var_index = {}
    for i, (name, _) in enumerate(grammar.rules):
        var_index.setdefault(name, i)
    ext_index = {}
    for i, r in enumerate(grammar.externals):
        if r[0] == 'sym':
            ext_index.setdefault(r[1], i)

    def intern(r):
        name = r[1]
        if name in var_index:
            return ('sym', 'N', var_index[name])
        if name in ext_index:
            return ('sym', 'E', ext_index[name])
        raise GrammarError('undefined symbol %r' % name)

    variables = []
    for name, rule in grammar.rules:
        kind = kind_for_name(name)
        if name in grammar.supertypes:
            kind = 'hidden'
        variables.append(Variable(name, kind, _map_rule(rule, intern)))
    externals = []
    for r in grammar.externals:
        if r[0] == 'sym':
            externals.append(Variable(r[1], kind_for_name(r[1]), _map_rule(r, intern)))
        else:
            # A literal or pattern: it becomes a lexical token that the
            # external scanner may also produce.
            externals.append(Variable('', 'anonymous', _map_rule(r, intern)))
    extras = [_map_rule(r, intern) for r in grammar.extras]
    word = intern(('sym', grammar.word)) if grammar.word else None
    supertypes = [intern(('sym', s)) for s in grammar.supertypes]
    inline = []
    for name in grammar.inline:
        if name in var_index:
            s = ('sym', 'N', var_index[name])
            if s not in inline:
                inline.append(s)
    conflicts = []
    for c in grammar.conflicts:
        conflicts.append(sorted(intern(('sym', n)) for n in c))
    g.precedence_orderings = grammar.precedences

    # ---- extract tokens -------------------------------------------------
    lexical = []          # Variable objects, rule = token rule
    usage = []

    def extract_token(rule, string_value, ctx):
        for i, v in enumerate(lexical):
            if v.rule == rule:
                usage[i] += 1
                return ('sym', 'T', i)
        if string_value is not None:
            if string_value == '' and not ctx['first']:
                raise GrammarError('rule %r contains an empty string' % ctx['name'])
            v = Variable(string_value, 'anonymous', rule)
        else:
            ctx['count'] += 1
            v = Variable('%s_token%d' % (ctx['name'], ctx['count']), 'auxiliary', rule)
        lexical.append(v)
        usage.append(1)
        return ('sym', 'T', len(lexical) - 1)

    def extract(rule, ctx):
        t = rule[0]
        if t == 'str':
            return extract_token(rule, rule[1], ctx)
        if t == 'pat':
            return extract_token(rule, None, ctx)
        if t == 'meta':
            params = rule[1]
            if params[IS_TOKEN]:
                p = list(params)
                p[IS_TOKEN] = False
                inner = rule[2]
                sv = inner[1] if inner[0] == 'str' else None
                to_extract = inner if tuple(p) == DEFAULT_PARAMS else rule
                return extract_token(to_extract, sv, ctx)
            return ('meta', params, extract(rule[2], ctx))
        if t == 'repeat':
            return ('repeat', extract(rule[1], ctx))
        if t in ('seq', 'choice'):
            return (t, tuple(extract(m, ctx) for m in rule[1]))
        return rule

    for i, v in enumerate(variables):
        ctx = {'name': v.name, 'count': 0, 'first': i == 0}
        v.rule = extract(v.rule, ctx)
    for v in externals:
        ctx = {'name': v.name, 'count': 0, 'first': False}
        v.rule = extract(v.rule, ctx)

    # Promote rules that consist of a single token to tokens.
    replacements = {}
    kept = []
    for i, v in enumerate(variables):
        r = v.rule
        if i > 0 and r[0] == 'sym' and r[1] == 'T' and usage[r[2]] == 1 and \
                (lexical[r[2]].kind == 'auxiliary' or v.kind != 'hidden'):
            # A hidden rule around a literal keeps the literal visible.
            lexical[r[2]].kind = v.kind
            lexical[r[2]].name = v.name
            replacements[i] = r
            continue
        kept.append((i, v))
    new_index = {}
    for ni, (oi, v) in enumerate(kept):
        new_index[oi] = ni

    def replace(r):
        if r[1] != 'N':
            return r
        if r[2] in replacements:
            return replacements[r[2]]
        return ('sym', 'N', new_index[r[2]])
    variables = [v for _, v in kept]
    for v in variables:
        v.rule = _map_rule(v.rule, replace)
    supertypes = [replace(s) for s in supertypes]
    inline = [replace(s) for s in inline]
    conflicts = [sorted(replace(s) for s in c) for c in conflicts]
    word = replace(word) if word else None

    separators = []
    extra_symbols = []
    for r in extras:
        if r[0] == 'sym':
            extra_symbols.append(replace(r))
        else:
            found = None
            for i, lv in enumerate(lexical):
                if lv.rule == r:
                    found = i
                    break
            if found is not None:
                extra_symbols.append(('sym', 'T', found))
            else:
                separators.append(r)
    ext_tokens = []
    for v in externals:
        r = _map_rule(v.rule, replace)
        if r[0] != 'sym':
            raise GrammarError('non-symbol external token')
        if r[1] == 'N':
            raise GrammarError('rule %r used as external token and rule' % v.name)
        if r[1] == 'E':
            ext_tokens.append(ExternalToken(v.name, v.kind, None))
        else:
            ext_tokens.append(ExternalToken(lexical[r[2]].name, v.kind, r))
    if word is not None and word[1] != 'T':
        raise GrammarError('the word token must be a token')

    # ---- expand repeats -------------------------------------------------
    existing = {}
    aux = []
    base = len(variables)

    def binary(sym, inner):
        return choice([('seq', (sym, sym)), inner])

    for index, v in enumerate(variables):
        state = {'count': 0}

        def expand(rule, v=v, state=state):
            t = rule[0]
            if t in ('seq', 'choice'):
                return (t, tuple(expand(m) for m in rule[1]))
            if t == 'meta':
                return ('meta', rule[1], expand(rule[2]))
            if t == 'repeat':
                inner = expand(rule[1])
                if inner in existing:
                    return existing[inner]
                state['count'] += 1
                sym = ('sym', 'N', base + len(aux))
                existing[inner] = sym
                aux.append(Variable('%s_repeat%d' % (v.name, state['count']), 'auxiliary',
                                    binary(sym, inner)))
                return sym
            return rule
        if v.kind == 'hidden' and v.rule[0] == 'repeat':
            inner = expand(v.rule[1])
            v.rule = binary(('sym', 'N', index), inner)
            v.kind = 'auxiliary'
        else:
            v.rule = expand(v.rule)
    variables.extend(aux)

    # ---- flatten --------------------------------------------------------
    for v in variables:
        prods = []
        keys = set()
        for alt in extract_choices(v.rule):
            p = flatten_rule(alt)
            k = p.key()
            if k not in keys:
                keys.add(k)
                prods.append(p)
        v.productions = prods
    for i, v in enumerate(variables):
        if i > 0 and any(not p.steps for p in v.productions):
            raise GrammarError('the rule %r matches the empty string' % v.name)

    g.variables = variables
    g.lexical = lexical
    g.separators = separators
    g.extra_symbols = extra_symbols
    g.external_tokens = ext_tokens
    g.word = word
    g.supertypes = supertypes
    # A hidden rule that became a repetition's binary tree is kept as a rule.
    g.inline = {s for s in inline if variables[s[2]].kind != 'auxiliary'}
    g.conflicts = conflicts
    g.default_aliases = extract_default_aliases(g)
    return g


def extract_choices(rule):
    t = rule[0]
    if t == 'seq':
        result = [BLANK]
        for element in rule[1]:
            ex = extract_choices(element)
            result = [('seq', (a, b)) for a in result for b in ex]
        return result
    if t == 'choice':
        out = []
        for m in rule[1]:
            out.extend(extract_choices(m))
        return out
    if t == 'meta':
        return [('meta', rule[1], r) for r in extract_choices(rule[2])]
    return [rule]


def flatten_rule(rule):
    prod = Production()
    prec_stack, assoc_stack, alias_stack, field_stack = [], [], [], []

    def apply(rule, at_end):
        t = rule[0]
        if t == 'seq':
            result = False
            last = len(rule[1]) - 1
            for i, m in enumerate(rule[1]):
                if apply(m, i == last and at_end):
                    result = True
            return result
        if t == 'meta':
            p = rule[1]
            has_prec = p[PREC] is not None
            if has_prec:
                prec_stack.append(p[PREC])
            has_assoc = p[ASSOC] is not None
            if has_assoc:
                assoc_stack.append(p[ASSOC])
            if p[ALIAS] is not None:
                alias_stack.append(p[ALIAS])
            if p[FIELD] is not None:
                field_stack.append(p[FIELD])
            if abs(p[DYN]) > abs(prod.dynamic_precedence):
                prod.dynamic_precedence = p[DYN]
            did_push = apply(rule[2], at_end)
            if has_prec:
                prec_stack.pop()
                if did_push and not at_end:
                    prod.steps[-1].precedence = prec_stack[-1] if prec_stack else None
            if has_assoc:
                assoc_stack.pop()
                if did_push and not at_end:
                    prod.steps[-1].associativity = assoc_stack[-1] if assoc_stack else None
            if p[ALIAS] is not None:
                alias_stack.pop()
            if p[FIELD] is not None:
                field_stack.pop()
            return did_push
        if t == 'sym':
            prod.steps.append(Step((rule[1], rule[2]),
                                   prec_stack[-1] if prec_stack else None,
                                   assoc_stack[-1] if assoc_stack else None,
                                   alias_stack[-1] if alias_stack else None,
                                   field_stack[-1] if field_stack else None))
            return True
        return False
    apply(rule, True)
    return prod


def extract_default_aliases(g):
    """Symbols that always appear under one alias get it as their name."""
    status = {}

    def st(sym):
        if sym not in status:
            status[sym] = {'aliases': [], 'unaliased': False}
        return status[sym]
    inline = {(s[1], s[2]) for s in g.inline}
    for v in g.variables:
        for p in v.productions:
            for step in p.steps:
                if step.symbol in inline:
                    continue
                s = st(step.symbol)
                if step.alias is not None:
                    for entry in s['aliases']:
                        if entry[0] == step.alias:
                            entry[1] += 1
                            break
                    else:
                        s['aliases'].append([step.alias, 1])
                else:
                    s['unaliased'] = True
    for e in g.extra_symbols:
        st((e[1], e[2]))['unaliased'] = True
    result = {}
    order = ([('T', i) for i in range(len(g.lexical))] + [('N', i) for i in range(len(g.variables))]
             + [('E', i) for i in range(len(g.external_tokens))])
    for sym in order:
        s = status.get(sym)
        if s is None:
            continue
        if s['unaliased']:
            s['aliases'] = []
        elif s['aliases']:
            best = None
            for i, (a, c) in enumerate(s['aliases']):
                if best is None or c > best[1]:
                    best = (i, c)
            entry = s['aliases'][best[0]]
            s['aliases'] = [entry]
            result[sym] = entry[0]
    for v in g.variables:
        clear = []
        for i, p in enumerate(v.productions):
            for j, step in enumerate(p.steps):
                s = status.get(step.symbol)
                if step.alias is not None and s and s['aliases'] and step.alias == s['aliases'][0][0]:
                    must_keep = False
                    for oi, op in enumerate(v.productions):
                        if oi != i and len(op.steps) > j:
                            os_ = op.steps[j]
                            if os_.alias == step.alias and result.get(os_.symbol) != os_.alias:
                                must_keep = True
                                break
                    if not must_keep:
                        clear.append((i, j))
        for i, j in clear:
            v.productions[i].steps[j].alias = None
    return result
