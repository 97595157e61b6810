"""The benchmarks' paired measurement (bench/harness.py paired_passes):
two serving children asked for passes in turns, the ratio the median of
each large pass against the small passes around it. The children here
answer with set figures, so nothing depends on the machine's speed."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench"))
import harness  # noqa: E402

# A child that reports ready with its name, then answers each "pass" line
# with the next of the figures given to it (the last one again when they
# run out), or ends with status 3 when told to crash at that pass.
CHILD = r"""
import json, sys
name, figures = sys.argv[1], sys.argv[2].split(",")
print(json.dumps({"ready": True, "name": name}), flush=True)
i = 0
while sys.stdin.readline().strip() == "pass":
    figure = figures[min(i, len(figures) - 1)]
    i += 1
    if figure == "crash":
        sys.stderr.write("fault\n")
        sys.exit(3)
    print(json.dumps({"seconds": float(figure), "runs": 1}), flush=True)
"""


def child(name, figures):
    return [sys.executable, "-c", CHILD, name, ",".join(str(f) for f in figures)]


class PairedPassesTest(unittest.TestCase):
    def test_ratio_is_the_median_of_each_large_pass_against_its_neighbours(self):
        # The first pass of each is not counted. One large pass falls in a
        # slow spell (40) and one small pair does (5, 5): neither moves the
        # median, where the best of each case alone would read 4 / 0.5.
        small = [9, 1, 1, 1, 5, 5, 1, 1, 1, 1, 1, 1]
        large = [90, 4, 4, 40, 4, 4, 4, 4, 4, 4]
        report = harness.paired_passes(child("small", small), child("large", large), None, 60)
        self.assertEqual(report["pairs"], harness.PAIRS)
        self.assertEqual(report["ratio"], 4.0)
        self.assertEqual((report["small"], report["large"]), (1.0, 4.0))
        self.assertEqual((report["small_info"]["name"], report["large_info"]["name"]), ("small", "large"))

    def test_a_slow_small_case_skips_the_large_one(self):
        report = harness.paired_passes(child("small", [7]), child("large", ["crash"]), None, 60, slow_seconds=4)
        self.assertEqual(report, {"skipped": True, "small": 7.0})

    def test_a_child_that_ends_is_reported_not_raised(self):
        for small, large in (([1], [4, 4, "crash"]), ([1, "crash"], [4])):
            report = harness.paired_passes(child("small", small), child("large", large), None, 60)
            self.assertEqual(report, "the measuring process ended with status 3")


if __name__ == "__main__":
    unittest.main()
