"""Regenerates the parse tables of the system's own grammars.

    python3 tools/gen_grammars.py            # rewrite src/grammars/*/parser.c
    python3 tools/gen_grammars.py --check    # exit 1 when a parser.c is stale

Each src/grammars/<name>/grammar.py is a grammar module written with
tools/tsgen's DSL; tools/tsgen turns it into parser.c. The Markdown grammar's entity_reference token is
built from Python's own table of HTML5 named character references
(html.entities.html5), so nothing is downloaded.
"""
import argparse
import os
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GRAMMARS = ['markdown', 'terraform']

sys.path.insert(0, os.path.join(ROOT, 'tools', 'tsgen'))


def generate(name):
    """The parser.c text for one grammar."""
    from tsgen.generate import generate as generate_tables, load_grammar

    grammar = load_grammar(os.path.join(ROOT, 'src', 'grammars', name, 'grammar.py'))
    return generate_tables(grammar, metadata=getattr(grammar, 'version', (0, 0, 0)))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--check', action='store_true')
    ap.add_argument('names', nargs='*', default=GRAMMARS)
    args = ap.parse_args()
    stale = []
    for name in args.names:
        if not os.path.exists(os.path.join(ROOT, 'src', 'grammars', name, 'grammar.py')):
            continue
        path = os.path.join(ROOT, 'src', 'grammars', name, 'parser.c')
        text = generate(name)
        current = open(path, encoding='utf-8').read() if os.path.exists(path) else None
        if text == current:
            continue
        if args.check:
            stale.append(path)
            continue
        with tempfile.NamedTemporaryFile('w', encoding='utf-8', newline='\n', delete=False,
                                         dir=os.path.dirname(path)) as f:
            f.write(text)
        os.replace(f.name, path)
    for path in stale:
        print('stale: %s (run tools/gen_grammars.py)' % path, file=sys.stderr)
    return 1 if stale else 0


if __name__ == '__main__':
    sys.exit(main())
