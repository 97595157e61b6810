"""A parser for the regular-expression subset used by grammar patterns.

Produces rule-like nodes: ('chars', charset), ('seq', [...]),
('choice', [...]), ('repeat', node) (one or more), ('blank',).
"""
from . import charset as cs

DIGIT = ((0x30, 0x39),)
SPACE = ((0x09, 0x0D), (0x20, 0x20))
WORD = ((0x30, 0x39), (0x41, 0x5A), (0x5F, 0x5F), (0x61, 0x7A))


class RegexError(Exception):
    pass


def _unicode_property(name, negated):
    from . import unicode_props
    table = unicode_props.PROPERTIES.get(name)
    if table is None:
        raise RegexError('unsupported unicode property %r' % name)
    return cs.negate(table) if negated else table


def _case_fold(ranges):
    extra = []
    for lo, hi in ranges:
        if hi - lo > 5000:
            continue
        for c in range(lo, hi + 1):
            ch = chr(c)
            for o in (ch.lower(), ch.upper()):
                if len(o) == 1 and o != ch:
                    extra.append((ord(o), ord(o)))
    return cs.normalize(list(ranges) + extra)


class _Parser:
    def __init__(self, src, flags):
        self.s = src
        self.i = 0
        self.icase = 'i' in (flags or '')

    def peek(self):
        return self.s[self.i] if self.i < len(self.s) else None

    def take(self):
        c = self.s[self.i]
        self.i += 1
        return c

    def parse(self):
        node = self.alternation()
        if self.i != len(self.s):
            raise RegexError('unexpected %r in /%s/' % (self.s[self.i], self.s))
        return node

    def alternation(self):
        alts = [self.sequence()]
        while self.peek() == '|':
            self.i += 1
            alts.append(self.sequence())
        return alts[0] if len(alts) == 1 else ('choice', alts)

    def sequence(self):
        items = []
        while self.peek() is not None and self.peek() not in '|)':
            items.append(self.quantified())
        if not items:
            return ('blank',)
        return items[0] if len(items) == 1 else ('seq', items)

    def quantified(self):
        atom = self.atom()
        while True:
            c = self.peek()
            if c == '*':
                self.i += 1
                atom = ('choice', [('repeat', atom), ('blank',)])
            elif c == '+':
                self.i += 1
                atom = ('repeat', atom)
            elif c == '?':
                self.i += 1
                atom = ('choice', [atom, ('blank',)])
            elif c == '{' and self._is_counted():
                lo, hi = self._counted()
                parts = [atom] * lo
                if hi is None:
                    if lo == 0:
                        parts = [('choice', [('repeat', atom), ('blank',)])]
                    else:
                        parts = [atom] * (lo - 1) + [('repeat', atom)]
                else:
                    parts += [('choice', [atom, ('blank',)])] * (hi - lo)
                atom = ('seq', parts) if parts else ('blank',)
            else:
                return atom
            if self.peek() == '?':   # lazy marker: same language
                self.i += 1

    def _is_counted(self):
        j = self.s.find('}', self.i)
        if j < 0:
            return False
        body = self.s[self.i + 1:j]
        return bool(body) and all(ch.isdigit() or ch == ',' for ch in body) and body[0].isdigit()

    def _counted(self):
        j = self.s.find('}', self.i)
        body = self.s[self.i + 1:j]
        self.i = j + 1
        if ',' in body:
            a, b = body.split(',', 1)
            return int(a), (int(b) if b else None)
        return int(body), int(body)

    def atom(self):
        c = self.take()
        if c == '(':
            saved = self.icase
            if self.peek() == '?':
                j = self.i + 1
                while j < len(self.s) and self.s[j] not in ':)':
                    j += 1
                flags = self.s[self.i + 1:j]
                if j >= len(self.s) or any(ch not in 'i-' for ch in flags):
                    raise RegexError('unsupported group syntax in /%s/' % self.s)
                on = 'i' in flags.split('-')[0]
                self.icase = on if 'i' in flags else self.icase
                self.i = j + 1
                if self.s[j] == ')':
                    return ('blank',)      # (?i) applies to the rest of the pattern
            node = self.alternation()
            self.icase = saved
            if self.peek() != ')':
                raise RegexError('unbalanced group in /%s/' % self.s)
            self.i += 1
            return node
        if c == '[':
            return self.chars(self.klass())
        if c == '.':
            return ('chars', cs.negate(((0x0A, 0x0A),)))
        if c == '\\':
            return self.chars(self.escape(in_class=False))
        if c in '^$':
            raise RegexError('anchors are not supported: /%s/' % self.s)
        return self.chars(((ord(c), ord(c)),))

    def chars(self, ranges):
        if self.icase:
            ranges = _case_fold(ranges)
        return ('chars', ranges)

    def escape(self, in_class):
        c = self.take()
        if c == 'd':
            return DIGIT
        if c == 'D':
            return cs.negate(DIGIT)
        if c == 's':
            return SPACE
        if c == 'S':
            return cs.negate(SPACE)
        if c == 'w':
            return WORD
        if c == 'W':
            return cs.negate(WORD)
        if c in 'pP':
            if self.peek() == '{':
                j = self.s.index('}', self.i)
                name = self.s[self.i + 1:j]
                self.i = j + 1
            else:
                name = self.take()
            return _unicode_property(name, c == 'P')
        code = self.escape_char(c)
        return ((code, code),)

    def escape_char(self, c):
        simple = {'n': 10, 'r': 13, 't': 9, 'v': 11, 'f': 12, '0': 0, 'a': 7, 'e': 27}
        if c in simple:
            return simple[c]
        if c == 'x':
            if self.peek() == '{':
                j = self.s.index('}', self.i)
                v = int(self.s[self.i + 1:j], 16)
                self.i = j + 1
                return v
            v = int(self.s[self.i:self.i + 2], 16)
            self.i += 2
            return v
        if c == 'u':
            if self.peek() == '{':
                j = self.s.index('}', self.i)
                v = int(self.s[self.i + 1:j], 16)
                self.i = j + 1
                return v
            v = int(self.s[self.i:self.i + 4], 16)
            self.i += 4
            return v
        return ord(c)

    def klass(self):
        negated = False
        if self.peek() == '^':
            negated = True
            self.i += 1
        ranges = []
        first = True
        while True:
            c = self.peek()
            if c is None:
                raise RegexError('unterminated class in /%s/' % self.s)
            if c == ']' and not first:
                self.i += 1
                break
            first = False
            lo = self.class_atom()
            if isinstance(lo, tuple):
                ranges.extend(lo)
                continue
            if self.peek() == '-' and self.i + 1 < len(self.s) and self.s[self.i + 1] != ']':
                self.i += 1
                hi = self.class_atom()
                if isinstance(hi, tuple):
                    ranges.append((lo, lo))
                    ranges.append((ord('-'), ord('-')))
                    ranges.extend(hi)
                    continue
                ranges.append((lo, hi))
            else:
                ranges.append((lo, lo))
        r = cs.normalize(ranges)
        if self.icase:
            r = _case_fold(r)
        return cs.negate(r) if negated else r

    def class_atom(self):
        c = self.take()
        if c == '\\':
            d = self.peek()
            if d in 'dDsSwWpP':
                return self.escape(in_class=True)
            self.i += 1
            return self.escape_char(d)
        return ord(c)


def parse(src, flags=''):
    return _Parser(src, flags).parse()
