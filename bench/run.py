"""Runs every benchmark in bench/ (files named bench_*.py), each in its own
process so that peak memory figures do not mix."""

import glob
import os
import subprocess
import sys

from corpus import corpus_size


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    files, size = corpus_size()
    print(f"corpus: {files} files, {size / 1e6:.1f} MB (Python {sys.version.split()[0]} standard library)",
          flush=True)
    status = 0
    for script in sorted(glob.glob(os.path.join(here, "bench_*.py"))):
        print(f"\n== {os.path.basename(script)}", flush=True)
        env = dict(os.environ)
        env["PYTHONPATH"] = os.pathsep.join(filter(None, [here, env.get("PYTHONPATH")]))
        rc = subprocess.run([sys.executable, "-P", script], env=env).returncode
        status = status or rc
    return status


if __name__ == "__main__":
    sys.exit(main())
