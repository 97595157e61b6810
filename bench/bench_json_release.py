"""Freeing deep JSON values: a node whose `extra` is a list nested N and 4N
deep, written with upsert_node and read back with get_node. Every JSON value
the module holds is freed without allocating and without recursion; the
freeing must also take time linear in the value's size, so four times the
depth costs four times the time (the target holds the 4N figure against
four times the N one).

Run standalone: PYTHONPATH=build/python python -P bench/bench_json_release.py
"""

import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import holvek._core as core  # noqa: E402
from harness import Step, target  # noqa: E402

DEPTH = 100_000


def nested(depth):
    value = [1]
    for _ in range(depth):
        value = [value]
    return value


def node(depth):
    return type("Node", (), {
        "kind": "Function", "name": "deep", "file_path": "deep.py", "line_start": 1, "line_end": 2,
        "language": "python", "parent_name": None, "params": None, "return_type": None, "modifiers": None,
        "is_test": False, "extra": {"deep": nested(depth)}})()


def main():
    with tempfile.TemporaryDirectory() as tmp:
        seconds = {}
        for depth in (DEPTH, 4 * DEPTH):
            store = core.GraphStore(os.path.join(tmp, f"deep-{depth}.db"))
            try:
                value = node(depth)
                with Step(f"upsert_node, extra nested {depth} deep") as write:
                    node_id = store.upsert_node(value)
                with Step(f"get_node, extra nested {depth} deep") as read:
                    store.get_node("deep.py::deep")
                seconds[depth] = (write.seconds, read.seconds)
                del node_id
            finally:
                store.close()
        for i, what in enumerate(("upsert_node", "get_node")):
            target(f"json freeing/{what} nested {4 * DEPTH} deep against 4 x {DEPTH} deep",
                   seconds[4 * DEPTH][i], 4 * seconds[DEPTH][i], 1.5)


if __name__ == "__main__":
    main()
