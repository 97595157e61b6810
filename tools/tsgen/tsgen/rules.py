"""Rule trees shared by the grammar loader and the DSL.

Rules are immutable tuples so they can be compared and hashed:
  ('blank',) ('str', text) ('pat', source, flags) ('sym', name)
  ('seq', (rules...)) ('choice', (rules...)) ('repeat', rule)   # repeat = one or more
  ('meta', params, rule)
After interning a symbol reference becomes ('sym', kind, index) with kind
'N' (rule), 'T' (lexical token) or 'E' (external token).
"""

# MetadataParams: (precedence, dynamic_precedence, associativity,
#                  is_token, is_main_token, alias, field_name)
PREC, DYN, ASSOC, IS_TOKEN, IS_MAIN, ALIAS, FIELD = range(7)
DEFAULT_PARAMS = (None, 0, None, False, False, None, None)

BLANK = ('blank',)


def add_metadata(rule, **changes):
    """Attach metadata; merges into an existing non-token metadata node."""
    idx = {'precedence': PREC, 'dynamic_precedence': DYN, 'associativity': ASSOC,
           'is_token': IS_TOKEN, 'is_main_token': IS_MAIN, 'alias': ALIAS,
           'field_name': FIELD}
    if rule[0] == 'meta' and not rule[1][IS_TOKEN]:
        params = list(rule[1])
        inner = rule[2]
    else:
        params = list(DEFAULT_PARAMS)
        inner = rule
    for k, v in changes.items():
        params[idx[k]] = v
    return ('meta', tuple(params), inner)


def choice(members):
    out = []

    def helper(r):
        if r[0] == 'choice':
            for m in r[1]:
                helper(m)
        elif r not in out:
            out.append(r)
    for m in members:
        helper(m)
    return ('choice', tuple(out))


def from_json(node):
    """Convert a grammar.json rule object into a rule tuple."""
    t = node['type']
    if t == 'BLANK':
        return BLANK
    if t == 'STRING':
        return ('str', node['value'])
    if t == 'PATTERN':
        return ('pat', node['value'], node.get('flags') or '')
    if t == 'SYMBOL':
        return ('sym', node['name'])
    if t == 'SEQ':
        return ('seq', tuple(from_json(m) for m in node['members']))
    if t == 'CHOICE':
        return choice([from_json(m) for m in node['members']])
    if t == 'REPEAT':
        return choice([('repeat', from_json(node['content'])), BLANK])
    if t == 'REPEAT1':
        return ('repeat', from_json(node['content']))
    if t == 'TOKEN':
        return add_metadata(from_json(node['content']), is_token=True)
    if t == 'IMMEDIATE_TOKEN':
        return add_metadata(from_json(node['content']), is_token=True, is_main_token=True)
    if t == 'PREC':
        return add_metadata(from_json(node['content']), precedence=node['value'])
    if t == 'PREC_LEFT':
        return add_metadata(from_json(node['content']), precedence=node['value'], associativity='left')
    if t == 'PREC_RIGHT':
        return add_metadata(from_json(node['content']), precedence=node['value'], associativity='right')
    if t == 'PREC_DYNAMIC':
        return add_metadata(from_json(node['content']), dynamic_precedence=node['value'])
    if t == 'FIELD':
        return add_metadata(from_json(node['content']), field_name=node['name'])
    if t == 'ALIAS':
        return add_metadata(from_json(node['content']), alias=(node['value'], bool(node['named'])))
    if t == 'RESERVED':
        return from_json(node['content'])
    raise ValueError('unsupported rule type %r' % t)
