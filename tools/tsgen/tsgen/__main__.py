"""Command line: python3 -m tsgen GRAMMAR -o parser.c

GRAMMAR is a grammar.json file or a Python grammar module (*.py)."""
import argparse
import sys

from .generate import generate_file


def main(argv=None):
    ap = argparse.ArgumentParser(prog='tsgen', description=__doc__)
    ap.add_argument('grammar')
    ap.add_argument('-o', '--output', required=True)
    ap.add_argument('--no-validate', action='store_true')
    ap.add_argument('--json-output', help='also write the grammar as grammar.json')
    ap.add_argument('--strict', action='store_true', help='fail on undeclared conflicts')
    args = ap.parse_args(argv)
    generate_file(args.grammar, args.output, validate=not args.no_validate,
                  json_output=args.json_output, strict=args.strict)
    return 0


if __name__ == '__main__':
    sys.exit(main())
