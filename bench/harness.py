"""Timing helpers shared by the benchmarks: whole steps, rates and peak memory."""

import resource
import time


def peak_rss_mb():
    # ru_maxrss is in KiB on Linux.
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


class Step:
    """Times one whole step: `with Step("name", files=n, size=bytes) as s: ...`."""

    def __init__(self, name, files=None, size=None, rows=None):
        self.name, self.files, self.size, self.rows = name, files, size, rows
        self.seconds = 0.0

    def __enter__(self):
        self._start = time.perf_counter()
        return self

    def __exit__(self, *exc):
        self.seconds = time.perf_counter() - self._start
        if exc[0] is None:
            print(self.report(), flush=True)
        return False

    def report(self):
        parts = [f"{self.name}: {self.seconds:.3f}s"]
        if self.files:
            parts.append(f"{self.files / self.seconds:.0f} files/s")
        if self.size:
            parts.append(f"{self.size / self.seconds / 1e6:.1f} MB/s")
        if self.rows:
            parts.append(f"{self.rows / self.seconds:.0f} rows/s")
        parts.append(f"peak {peak_rss_mb():.0f} MB")
        return ", ".join(parts)
