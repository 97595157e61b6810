"""The extraction marker follows what a parse and the resolution passes
write: the digest of the fixture corpus's nodes and edges is the one
recorded for the marker this module records, and it depends neither on the
order the files are handed in nor on the number of parse threads (see
extraction_digest.py)."""

import json
import os
import unittest

import holvek._core as core  # noqa: F401  (before sqlite3)
from extraction_digest import build_corpus_store, canonical_rows, digest_of, own_extraction, read_record
from helpers import TempDirTestCase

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


if __name__ == "__main__":
    unittest.main()
