"""Numbers in texts, keys and JSON do not follow the caller's locale: a
process that switches to a comma-decimal locale gets the same texts."""

import os
import shutil
import subprocess
import sys
import unittest

from helpers import HANG_GUARD_SECONDS, TempDirTestCase

# Runs in a child (setlocale is process-wide) under the locale named by
# argv[2]; prints the change summary's risk line and the flows' JSON.
CHILD = r"""
import json, locale, os, sys
import holvek._core as core
locale.setlocale(locale.LC_ALL, sys.argv[2])
assert locale.localeconv()["decimal_point"] == ",", locale.localeconv()["decimal_point"]
root = sys.argv[1]
store = core.GraphStore(os.path.join(root, "graph.db"))
store.store_rust_owned_files(root, ["app.py", "svc.py"])
store.run_post_processing_json("x", "[]", "[]")
report = json.loads(store.analyze_changes_json(["app.py"], None))
print([line.strip() for line in report["summary"].splitlines() if "risk score" in line][0])
print(report["risk_score"])
print(json.loads(store.get_flows_json())[0]["criticality"])
store.close()
"""

FILES = {
    "app.py": b"from svc import serve\n\ndef main():\n    serve()\n\ndef login():\n    return main()\n",
    "svc.py": b"def serve():\n    return 1\n",
}


class CommaDecimalLocale(TempDirTestCase):
    def setUp(self):
        super().setUp()
        if shutil.which("localedef") is None:
            self.skipTest("localedef is missing")
        # The locale is compiled into a folder of the test's own (LOCPATH),
        # so the system's locales stay as they are.
        self.locales = self.path("locales")
        os.makedirs(self.locales)
        done = subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8", os.path.join(self.locales, "de_DE.UTF-8")],
                              capture_output=True, text=True)
        # localedef exits with 1 for mere warnings; the compiled folder is what counts.
        if not os.path.isdir(os.path.join(self.locales, "de_DE.UTF-8")):
            self.fail(f"localedef failed: {done.stderr}")

    def run_child(self, name, locale_name):
        root = self.write_tree(name, FILES)
        env = dict(os.environ, LOCPATH=self.locales)
        done = subprocess.run([sys.executable, "-c", CHILD, root, locale_name], capture_output=True, text=True,
                              env=env, timeout=HANG_GUARD_SECONDS)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout.splitlines()

    def test_summary_and_json_numbers_keep_the_decimal_point(self):
        lines = self.run_child("de", "de_DE.UTF-8")
        self.assertRegex(lines[0], r"^- Overall risk score: \d\.\d\d$")
        score, criticality = float(lines[1]), float(lines[2])
        self.assertEqual(lines[0], f"- Overall risk score: {score:.2f}")
        self.assertGreater(criticality, 0)


if __name__ == "__main__":
    unittest.main()
