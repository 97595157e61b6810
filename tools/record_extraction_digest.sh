#!/bin/sh
# record_extraction_digest.sh: records the digest of what a parse and the
# resolution passes write for the fixture corpus, with the extraction
# marker of the module built in BUILD (default build/), in
# tests/python/fixtures/extraction_digest.json. Run it from the
# repository's top folder after changing kExtractionVersion
# (src/graph/extraction.h); see tests/python/extraction_digest.py.
set -e
cd "$(dirname "$0")/.."
build=${1:-build}
PYTHONPATH="$build/python:tests/python" exec "$(tools/python-path.sh)" -P -c '
import tempfile
import extraction_digest as d
with tempfile.TemporaryDirectory() as tmp:
    marker = d.own_extraction(tmp)
    db, root = d.build_corpus_store(tmp)
    rows = d.canonical_rows(db, root)
    digest = d.digest_of(rows)
d.write_record(marker, digest, rows)
print("extraction", marker, digest, len(rows["nodes"]), "nodes", len(rows["edges"]), "edges")
'
