"""Compares two parse tables printed by tabledump, matching states by
walking both automata from the start state in step.  Debugging aid.

usage: tablediff.py SHIPPED.txt REGENERATED.txt
"""
import re
import sys


def load(path):
    states = {}
    cur = None
    for line in open(path):
        if line.startswith('S '):
            p = line.split()
            cur = {'lex': int(p[3]), 'ext': int(p[5]), 'T': {}, 'N': {}}
            states[int(p[1])] = cur
        elif line.startswith('  T '):
            name, acts = line[4:].rstrip('\n').split(': ', 1) if ': ' in line[4:] else (line[4:-2], '')
            cur['T'][name] = acts.split()
        elif line.startswith('  N '):
            name, g = line[4:].rstrip('\n').split(': ')
            cur['N'][name] = int(g[1:])
    return states


def main():
    a, b = load(sys.argv[1]), load(sys.argv[2])
    pairs = {0: 0, 1: 1}
    queue = [(0, 0), (1, 1)]
    problems = 0
    lexmap = {}
    while queue:
        sa, sb = queue.pop(0)
        A, B = a[sa], b[sb]

        def targets(acts):
            return [int(x[4:]) if x.startswith('srep') else int(x[1:]) for x in acts
                    if re.match(r's(rep)?\d+$', x)]

        def norm(acts):
            return [re.sub(r'^(srep|s)\d+$', r'\1', x) for x in acts]
        msgs = []
        for k in sorted(set(A['T']) | set(B['T'])):
            xa, xb = A['T'].get(k), B['T'].get(k)
            if xa is None or xb is None or norm(xa) != norm(xb):
                msgs.append('  T %s: %s | %s' % (k, xa, xb))
                continue
            for ta, tb in zip(targets(xa), targets(xb)):
                if ta in pairs:
                    if pairs[ta] != tb:
                        msgs.append('  T %s: target %d->%d but already paired with %d' % (k, ta, tb, pairs[ta]))
                else:
                    pairs[ta] = tb
                    queue.append((ta, tb))
        for k in sorted(set(A['N']) | set(B['N'])):
            ga, gb = A['N'].get(k), B['N'].get(k)
            if ga is None or gb is None:
                msgs.append('  N %s: %s | %s' % (k, ga, gb))
                continue
            if ga in pairs:
                if pairs[ga] != gb:
                    msgs.append('  N %s: goto %d->%d but paired with %d' % (k, ga, gb, pairs[ga]))
            else:
                pairs[ga] = gb
                queue.append((ga, gb))
        if (A['ext'] == 0) != (B['ext'] == 0):
            msgs.append('  external lex state presence differs')
        lexmap.setdefault(A['lex'], set()).add(B['lex'])
        if msgs:
            problems += 1
            if problems <= 15:
                print('state %d ~ %d' % (sa, sb))
                print('\n'.join(msgs[:12]))
    print('states: %d vs %d, paired %d, states with differences %d' % (len(a), len(b), len(pairs), problems))
    # lex-state partition comparison
    inv = {}
    for la, lbs in lexmap.items():
        if len(lbs) > 1:
            print('shipped lex state %d split into %s' % (la, sorted(lbs)))
    for sa, sb in pairs.items():
        inv.setdefault(b[sb]['lex'], set()).add(a[sa]['lex'])
    for lb, las in inv.items():
        if len(las) > 1:
            print('regenerated lex state %d merges shipped %s' % (lb, sorted(las)))


if __name__ == '__main__':
    main()
