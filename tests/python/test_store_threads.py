"""Many Python threads calling one store: the connection lock serves them in
the order they asked, so close() is not starved by a stream of calls."""

import sys
import threading
import unittest

import holvek  # first, so that sqlite3 binds to the SQLite holvek ships
import holvek._core as core
from helpers import HANG_GUARD_SECONDS, TempDirTestCase

THREADS = 12


class CloseUnderLoad(TempDirTestCase):
    def test_close_is_served_after_the_calls_already_waiting(self):
        store = core.GraphStore(self.path("g.db"))
        done = [0]
        failures = []
        running = threading.Barrier(THREADS + 1)

        def caller():
            running.wait()
            while True:
                try:
                    store.get_stats()
                except RuntimeError as e:
                    if "closed" not in str(e):
                        failures.append(str(e))
                    return
                done[0] += 1

        threads = [threading.Thread(target=caller) for _ in range(THREADS)]
        for t in threads:
            t.start()
        running.wait()
        while done[0] < 200:  # every caller is in its loop
            threading.Event().wait(0.001)
        # No other Python thread runs between the count and close()'s turn
        # in the queue, nor between its return and the second count: this
        # thread holds the interpreter lock there, and the switch interval
        # lets no waiting thread take it away, however long the system
        # leaves this thread off its processor.
        interval = sys.getswitchinterval()
        sys.setswitchinterval(1000.0)
        try:
            before = done[0]
            store.close()
            served_meanwhile = done[0] - before
        finally:
            sys.setswitchinterval(interval)
        for t in threads:
            t.join(timeout=HANG_GUARD_SECONDS)
        self.assertEqual(failures, [])
        # The callers queued ahead of close() finish (one call each, and a
        # count already under way); nothing that asked later goes first.
        self.assertLessEqual(served_meanwhile, 2 * THREADS)


if __name__ == "__main__":
    unittest.main()
