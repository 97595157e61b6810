"""Opening stores: a new file (schema + migrations) and a reopen."""

import os
import tempfile

import holvek._core as core
from harness import Step


def main():
    with tempfile.TemporaryDirectory() as tmp:
        with Step("create 50 new stores"):
            for i in range(50):
                core.GraphStore(os.path.join(tmp, f"g{i}.db")).close()
        with Step("reopen 50 stores"):
            for i in range(50):
                core.GraphStore(os.path.join(tmp, f"g{i}.db")).close()


if __name__ == "__main__":
    main()
