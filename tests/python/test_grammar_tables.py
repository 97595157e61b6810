"""The committed parse tables of the own grammars match their grammar.py."""
import os
import subprocess
import sys
import unittest

SOURCE = os.environ.get('HOLVEK_SOURCE_DIR',
                        os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))


class GrammarTablesTest(unittest.TestCase):
    def test_parser_c_is_regenerated(self):
        result = subprocess.run([sys.executable, os.path.join(SOURCE, 'tools', 'gen_grammars.py'),
                                 '--check'], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == '__main__':
    unittest.main()
