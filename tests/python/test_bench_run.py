"""The benchmark runner's exit status: 0 whenever every benchmark ran,
whatever its figures; 1 only when one could not run; 2, before anything
runs, when a name given picks no benchmark."""

import contextlib
import io
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
import run  # noqa: E402


class ExitStatusTest(unittest.TestCase):
    def test_status_follows_whether_each_benchmark_ran(self):
        cases = [
            ([], 0),
            ([("bench_a.py", 0), ("bench_b.py", 0)], 0),
            ([("bench_a.py", 0), ("bench_b.py", 1)], 1),
            ([("bench_a.py", -9)], 1),  # ended by a signal
        ]
        for statuses, want in cases:
            with self.subTest(statuses=statuses):
                self.assertEqual(run.exit_status(statuses), want)

    def test_targets_not_met_are_rows_of_the_table(self):
        lines = ["markdown extraction: 0.500s, 2.0 MB/s; parse only 0.100s; ratio 5.00 (target <= 2), peak 80 MB\n",
                 "markdown, 1e5 unclosed comments: 2.500s (0.7 MB)\n",
                 "terraform, 1e5 headers on one line: 0.010s (0.2 MB)\n"]
        rows = run.targets_in_output("bench_mdtf.py", lines)
        self.assertEqual([(r["name"], r["met"]) for r in rows], [
            ("extraction / parse only (markdown)", False),
            ("seconds / 1 s (markdown, 1e5 unclosed comments)", False),
            ("seconds / 1 s (terraform, 1e5 headers on one line)", True),
        ])


class NamesTest(unittest.TestCase):
    def test_an_unknown_name_fails_and_lists_the_benchmarks(self):
        err = io.StringIO()
        with contextlib.redirect_stderr(err), contextlib.redirect_stdout(io.StringIO()) as out:
            status = run.main(["flows", "nosuchbench"])
        self.assertEqual(status, 2)
        self.assertEqual(out.getvalue(), "", "a benchmark ran")
        self.assertIn("'nosuchbench'", err.getvalue())
        self.assertNotIn("'flows'", err.getvalue())
        for name in ("flows", "determinism", "pipeline"):
            self.assertIn(name, err.getvalue())


if __name__ == "__main__":
    unittest.main()
