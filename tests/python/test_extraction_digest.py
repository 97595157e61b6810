"""The extraction marker follows what a parse and the resolution passes
write: the digest of the fixture corpus's nodes and edges is the one
recorded for the marker this module records, and it depends neither on the
order the files are handed in nor on the number of parse threads (see
extraction_digest.py)."""

import json
import os
import shutil
import subprocess
import unittest

import holvek._core as core  # noqa: F401  (before sqlite3)
from extraction_digest import (RECORD, RecordRefused, build_corpus_store, canonical_rows, digest_of, own_extraction,
                               read_record, refusal, write_record)
from helpers import TempDirTestCase

SOURCE = os.environ.get("HOLVEK_SOURCE_DIR",
                        os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
BUILD = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(core.__file__))))

RERECORD = ("record the digest again with tools/record_extraction_digest.sh (from the repository's top folder, "
            "module built in build/) and commit tests/python/fixtures/extraction_digest.json")


def corpus_digest(folder, reverse, threads):
    previous = os.environ.get("HOLVEK_PARSE_THREADS")
    os.environ["HOLVEK_PARSE_THREADS"] = str(threads)
    try:
        db, root = build_corpus_store(folder, reverse)
    finally:
        if previous is None:
            del os.environ["HOLVEK_PARSE_THREADS"]
        else:
            os.environ["HOLVEK_PARSE_THREADS"] = previous
    rows = canonical_rows(db, root)
    return digest_of(rows), rows


class ExtractionDigest(TempDirTestCase):
    def test_the_marker_changes_with_what_the_corpus_extracts(self):
        marker = own_extraction(self.tmp)
        record = read_record()
        digest, rows = corpus_digest(self.path(), False, 1)
        # Every language of the corpus gave rows, resolved edges among them.
        languages = {json.loads(r)[6] for r in rows["nodes"]}
        self.assertGreaterEqual(len(languages), 30, sorted(languages))
        if record["extraction"] != marker:
            self.fail(f"the digest was recorded for extraction {record['extraction']!r}, the module records "
                      f"{marker!r}: {RERECORD}")
        if record["digest"] != digest:
            self.fail(f"what a parse or a resolution pass writes for the corpus changed ({len(rows['nodes'])} "
                      f"nodes and {len(rows['edges'])} edges against {record.get('nodes')} and "
                      f"{record.get('edges')} recorded) while the extraction marker is still {marker!r}: "
                      f"bump kExtractionVersion in src/graph/extraction.h, then {RERECORD}")

    def test_the_digest_is_deterministic(self):
        """Files handed in the reverse order, parsed on four threads, give
        the same digest: a digest that moved with them would fail the test
        above for no change of the extraction."""
        os.makedirs(self.path("one"))
        os.makedirs(self.path("other"))
        first, _ = corpus_digest(self.path("one"), False, 1)
        second, _ = corpus_digest(self.path("other"), True, 4)
        self.assertEqual(first, second)


ROWS = {"nodes": ["n"], "edges": ["e", "f"], "kept": []}
# A record with its history, and one written before there was one.
RECORDED = {"extraction": "9", "digest": "d9", "nodes": 1, "edges": 2, "kept": 0, "digests": {"8": "d8", "9": "d9"}}
WITHOUT_HISTORY = {"extraction": "9", "digest": "d9", "nodes": 1, "edges": 2, "kept": 0}


class Recording(TempDirTestCase):
    """A marker names the rows the stores written under it hold: recording
    never gives a marker another digest than the one it was recorded with."""

    def test_which_digests_a_record_takes(self):
        cases = [
            ("no record yet", None, "9", "dx", False),
            ("the same digest again", RECORDED, "9", "d9", False),
            ("a new marker", RECORDED, "10", "dx", False),
            ("a new marker giving an earlier marker's digest", RECORDED, "10", "d8", False),
            ("the current marker with another digest", RECORDED, "9", "dx", True),
            ("an earlier marker with another digest", RECORDED, "8", "d9", True),
            ("a record without history, its marker with another digest", WITHOUT_HISTORY, "9", "dx", True),
            ("a record without history, a new marker", WITHOUT_HISTORY, "10", "dx", False),
        ]
        for name, recorded, marker, digest, refused in cases:
            with self.subTest(name):
                reason = refusal(recorded, marker, digest)
                self.assertEqual(reason is not None, refused, reason)
                if refused:
                    self.assertIn("kExtractionVersion", reason)

    def test_a_refused_digest_leaves_the_record_and_a_new_marker_keeps_the_history(self):
        path = self.path("record.json")
        shutil.copyfile(RECORD, path)
        with open(path, "rb") as f:
            before = f.read()
        current = read_record(path)
        with self.assertRaises(RecordRefused):
            write_record(current["extraction"], "0" * 64, ROWS, path)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), before)

        marker = current["extraction"] + ".next"
        write_record(marker, "0" * 64, ROWS, path)
        after = read_record(path)
        # The pair the check reads, the counts and every earlier marker's digest.
        self.assertEqual((after["extraction"], after["digest"], after["nodes"], after["edges"], after["kept"]),
                         (marker, "0" * 64, 1, 2, 0))
        self.assertEqual(after["digests"], {**current["digests"], current["extraction"]: current["digest"],
                                            marker: "0" * 64})
        with self.assertRaises(RecordRefused):
            write_record(current["extraction"], "1" * 64, ROWS, path)

    def test_the_tool_exits_with_an_error_and_leaves_the_record(self):
        """The recording tool, with the module's own marker recorded with
        another digest, exits non-zero and says what to do."""
        marker = own_extraction(self.tmp)
        record = dict(RECORDED, extraction=marker, digest="0" * 64, digests={marker: "0" * 64})
        path = self.path("record.json")
        with open(path, "w", encoding="utf-8") as f:
            json.dump(record, f)
        with open(path, "rb") as f:
            before = f.read()
        done = subprocess.run(["sh", os.path.join(SOURCE, "tools", "record_extraction_digest.sh"), BUILD, path],
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertIn(f"extraction {marker!r} was recorded with digest {'0' * 64}", done.stderr)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), before)


if __name__ == "__main__":
    unittest.main()
