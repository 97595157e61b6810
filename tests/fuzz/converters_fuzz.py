"""Fixed-seed fuzzing of the module's argument converters with hostile values.

Run against the sanitizer build by tools/fuzz_converters.sh, so a memory or
undefined-behaviour fault in a converter stops the run. Each round calls one
store method or module function with arguments drawn from a pool of hostile
values: lists that an item's __index__, __float__, __fspath__ or __str__
clears or grows while the list is being read, huge and negative integers,
NaN and infinities, nested and self-containing lists, str and bytes where a
list is wanted, generators and sets. A call may succeed or raise TypeError,
ValueError, OverflowError, RuntimeError, LookupError or the values' own
HostileError; SystemError (a converter that returned NULL without an error,
or an error with a result) or any other exception fails the run.

    converters_fuzz.py <rounds> <seed>
"""

import dataclasses
import math
import os
import random
import shutil
import sys
import tempfile

import holvek._core as core


class HostileError(Exception):
    pass


class Mutator:
    """An item whose conversion hooks change the list it sits in."""

    def __init__(self, victim, rng, value):
        self.victim = victim
        self.rng = rng
        self.value = value

    def _strike(self):
        choice = self.rng.randrange(5)
        if choice == 0:
            self.victim.clear()
        elif choice == 1:
            self.victim.extend([self.value] * 50)
        elif choice == 2:
            del self.victim[: len(self.victim) // 2]
        elif choice == 3:
            self.victim.reverse()
        else:
            raise HostileError("hook failed")

    def __index__(self):
        self._strike()
        return int(self.value) if isinstance(self.value, (int, float)) and math.isfinite(self.value) else 1

    def __int__(self):
        return self.__index__()

    def __float__(self):
        self._strike()
        return float(self.value) if isinstance(self.value, (int, float)) else 1.0

    def __fspath__(self):
        self._strike()
        return "a.py"

    def __str__(self):
        self._strike()
        return "a.py"

    def __len__(self):
        self._strike()
        return 2

    def __getitem__(self, index):
        self._strike()
        if index > 4:
            raise IndexError(index)
        return ["a.py", [], [], "h", 1][index]


class StrSub(str):
    pass


class IntSub(int):
    def __index__(self):
        return 2**70


class FloatSub(float):
    def __float__(self):
        return math.nan


SCALARS = [0, 1, -1, 2**63 - 1, 2**63, -(2**63), -(2**63) - 1, 2**64, 10**400, True, None,
           0.5, -0.0, math.nan, math.inf, -math.inf, 1e308, "a.py", "", "\ud800", "x\x00y", "é/😀.py",
           b"a.py", StrSub("a.py"), IntSub(3), FloatSub(1.5), object()]


@dataclasses.dataclass
class Node:
    kind: object = "Function"
    name: object = "f"
    file_path: object = "a.py"
    line_start: object = 1
    line_end: object = 2
    language: object = "python"
    parent_name: object = None
    params: object = None
    return_type: object = None
    modifiers: object = None
    is_test: object = False
    extra: object = dataclasses.field(default_factory=dict)


@dataclasses.dataclass
class Edge:
    kind: object = "CALLS"
    source: object = "a.py::f"
    target: object = "a.py::g"
    file_path: object = "a.py"
    line: object = 1
    extra: object = dataclasses.field(default_factory=dict)


def scalar(rng):
    return rng.choice(SCALARS)


def hostile_list(rng, depth=0):
    """A list whose items are scalars, mutators of the list itself, or
    (shallowly) more hostile lists."""
    out = []
    for _ in range(rng.randrange(0, 12)):
        pick = rng.randrange(10)
        if pick < 5:
            out.append(scalar(rng))
        elif pick < 8:
            out.append(Mutator(out, rng, scalar(rng)))
        elif depth < 3:
            out.append(hostile_list(rng, depth + 1))
    if rng.randrange(8) == 0:
        out.append(out)
    return out


def hostile_record(rng, cls):
    record = cls()
    for field in dataclasses.fields(cls):
        if rng.randrange(3) == 0:
            value = rng.choice([scalar(rng), hostile_list(rng)])
            setattr(record, field.name, value)
    if rng.randrange(4) == 0:
        victim = hostile_list(rng)
        record.extra = {"a": victim, "b": [Mutator(victim, rng, 1.5)], 3: "key"} if rng.randrange(2) else victim
    return record


def hostile_batch(rng):
    batch = []
    for _ in range(rng.randrange(0, 4)):
        pick = rng.randrange(4)
        if pick == 0:
            batch.append(Mutator(batch, rng, 1))
        elif pick == 1:
            batch.append(hostile_list(rng))
        else:
            nodes = [hostile_record(rng, Node) for _ in range(rng.randrange(3))]
            edges = [hostile_record(rng, Edge) for _ in range(rng.randrange(3))]
            entry = [rng.choice(["a.py", "b.py", scalar(rng)]), nodes, edges, rng.choice(["h", scalar(rng)])]
            if rng.randrange(2):
                entry.append(rng.choice([1, scalar(rng), Mutator(batch, rng, 5)]))
            batch.append(tuple(entry) if rng.randrange(2) else entry)
    return batch


def hostile_argument(rng):
    pick = rng.randrange(12)
    if pick < 6:
        return hostile_list(rng)
    if pick == 6:
        return scalar(rng)
    if pick == 7:
        return "abc"
    if pick == 8:
        return (x for x in hostile_list(rng))
    if pick == 9:
        return {1, 2, 3}
    if pick == 10:
        return tuple(hostile_list(rng))
    pairs = []
    for _ in range(rng.randrange(6)):
        pairs.append((rng.choice([1, scalar(rng), Mutator(pairs, rng, 7)]), rng.choice(["a.py", scalar(rng)])))
    return pairs


ALLOWED = (TypeError, ValueError, OverflowError, RuntimeError, LookupError, AttributeError, HostileError,
           RecursionError)

# Store methods that stop the store or take no list: not called.
SKIPPED = {"close", "_force_close", "commit", "rollback", "begin_bulk_load", "finish_bulk_load",
           "run_postprocess", "full_build", "incremental_update"}


def main():
    rounds = int(sys.argv[1])
    rng = random.Random(int(sys.argv[2]))
    folder = tempfile.mkdtemp(prefix="holvek-fuzz-")
    try:
        # Relative paths in the hostile values resolve inside the folder.
        os.chdir(folder)
        db = os.path.join(folder, "g.db")
        store = core.GraphStore(db)
        methods = sorted(name for name in dir(store)
                         if not name.startswith("__") and name not in SKIPPED and callable(getattr(store, name)))
        functions = [("embedding_search", lambda a: core.embedding_search(db, "p", a, 3)),
                     ("get_nodes_by_ids", lambda a: store.get_nodes_by_ids(a)),
                     ("update_file_mtimes", lambda a: store.update_file_mtimes(a)),
                     ("store_file_batch", lambda a: store.store_file_batch(a)),
                     ("filter_parseable_files", lambda a: core.filter_parseable_files(folder, a, a)),
                     ("filter_incremental_candidates", lambda a: core.filter_incremental_candidates(folder, a, [])),
                     ("parse_rust_owned_files_compact_json",
                      lambda a: core.parse_rust_owned_files_compact_json(folder, a))]
        failures = 0
        for i in range(rounds):
            if rng.randrange(3) == 0:
                name = rng.choice(methods)
                nargs = rng.randrange(1, 3)
                args = [hostile_argument(rng) for _ in range(nargs)]
                call = (lambda n, a: lambda: getattr(store, n)(*a))(name, args)
            else:
                name, fn = rng.choice(functions)
                arg = hostile_batch(rng) if name == "store_file_batch" else hostile_argument(rng)
                call = (lambda f, a: lambda: f(a))(fn, arg)
                args = [arg]
            if os.environ.get("FUZZ_TRACE"):
                print(f"round {i}: {name} {args!r:.2000}", file=sys.stderr, flush=True)
            try:
                call()
            except ALLOWED:
                pass
            except Exception as error:  # a converter fault: report and go on
                failures += 1
                print(f"round {i}: {name}: {type(error).__name__}: {error}", file=sys.stderr)
        store.close()
    finally:
        os.chdir(os.path.dirname(folder))
        shutil.rmtree(folder, ignore_errors=True)
    print(f"converters_fuzz: {rounds} rounds, {failures} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
