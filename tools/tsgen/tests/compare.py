"""Runs two tree dumpers (shipped and regenerated parser) on the same inputs
and fails when any tree differs.

usage: compare.py SHIPPED_DUMPER REGENERATED_DUMPER INPUT_DIR [--fuzz N] [--seed S]
       compare.py --expected FILE DUMPER INPUT_DIR   (compare with recorded trees;
                                                      --update rewrites FILE)
"""
import argparse
import os
import subprocess
import sys


def blocks(text):
    """Split dumper output into (header, body) blocks, one per parsed input."""
    out = []
    cur = None
    for line in text.splitlines():
        if line.startswith('=== ') or line.startswith('--- input: '):
            if line.startswith('--- input: ') or cur is None or not cur[0].startswith('--- input: '):
                cur = [line, []]
                out.append(cur)
            else:
                cur[0] += '\n' + line
            continue
        cur[1].append(line)
    return out


def input_files(folder):
    files = sorted(os.path.join(folder, f) for f in os.listdir(folder))
    return [f for f in files if os.path.isfile(f) and not f.endswith('.expected')]


def compare_with_file(args):
    dumper, inputs = args.dumpers
    inputs = os.path.abspath(inputs)
    files = input_files(inputs)
    out = subprocess.run([dumper] + files, capture_output=True, text=True, errors='replace')
    if out.returncode:
        print('dumper failed:', out.returncode, out.stderr)
        return 1
    # Labels are file paths; keep only the file names so the record is portable.
    text = '\n'.join(line.replace(inputs.rstrip('/') + '/', '') for line in out.stdout.splitlines()) + '\n'
    if args.update:
        with open(args.expected, 'w', encoding='utf-8') as f:
            f.write(text)
        return 0
    with open(args.expected, encoding='utf-8') as f:
        expected = f.read()
    if text != expected:
        import difflib
        for line in difflib.unified_diff(expected.splitlines(), text.splitlines(), 'expected', 'actual',
                                         lineterm='', n=2):
            print(line)
        return 1
    print('%d trees match the record' % sum(1 for l in text.splitlines() if l.startswith('=== ')))
    return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--expected')
    ap.add_argument('--update', action='store_true')
    ap.add_argument('dumpers', nargs='+')
    ap.add_argument('--fuzz', type=int, default=0)
    ap.add_argument('--seed', type=int, default=1)
    args = ap.parse_args()
    if args.expected:
        return compare_with_file(args)
    args.shipped, args.regenerated, args.inputs = args.dumpers
    files = input_files(args.inputs)
    if not files:
        print('no inputs in %s' % args.inputs)
        return 1
    cmd = ['--fuzz', str(args.fuzz), '--seed', str(args.seed)] + files
    a = subprocess.run([args.shipped] + cmd, capture_output=True, text=True, errors='replace')
    b = subprocess.run([args.regenerated] + cmd, capture_output=True, text=True, errors='replace')
    if a.returncode or b.returncode:
        print('dumper failed:', a.returncode, b.returncode, a.stderr, b.stderr)
        return 1
    ba, bb = blocks(a.stdout), blocks(b.stdout)
    if len(ba) != len(bb):
        print('different number of trees: %d vs %d' % (len(ba), len(bb)))
        return 1
    bad = 0
    for (ha, la), (hb, lb) in zip(ba, bb):
        if ha != hb or la != lb:
            bad += 1
            if bad <= 3:
                print('DIFFERENT TREE for', ha)
                import difflib
                for line in difflib.unified_diff(la, lb, 'shipped', 'regenerated', lineterm='', n=2):
                    print(line)
    print('%d trees compared, %d differ' % (len(ba), bad))
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
