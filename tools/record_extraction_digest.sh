#!/bin/sh
# record_extraction_digest.sh: records the digest of what a parse and the
# resolution passes write for the fixture corpus, with the extraction
# marker of the module built in BUILD (default build/), in RECORD (default
# tests/python/fixtures/extraction_digest.json). Run it from the
# repository's top folder after changing kExtractionVersion
# (src/graph/extraction.h); see tests/python/extraction_digest.py. It
# refuses, with exit status 1 and the record left as it was, a digest for a
# marker the record holds with another digest.
set -e
cd "$(dirname "$0")/.."
build=${1:-build}
record=${2:-tests/python/fixtures/extraction_digest.json}
PYTHONPATH="$build/python:tests/python" exec "$(tools/python-path.sh)" -P -c '
import sys
import tempfile
import extraction_digest as d
with tempfile.TemporaryDirectory() as tmp:
    marker = d.own_extraction(tmp)
    db, root = d.build_corpus_store(tmp)
    rows = d.canonical_rows(db, root)
    digest = d.digest_of(rows)
try:
    d.write_record(marker, digest, rows, sys.argv[1])
except d.RecordRefused as refused:
    sys.exit(f"record_extraction_digest: not recorded: {refused}")
print("extraction", marker, digest, len(rows["nodes"]), "nodes", len(rows["edges"]), "edges")
' "$record"
