"""The digest of what a parse and the resolution passes write for the
fixture corpus (fixtures/extraction_corpus: small files of every language,
with imports, calls across files, inheritance and tests), and the digest
recorded for the extraction marker of the version that wrote it
(fixtures/extraction_digest.json).

A store keeps the rows of a file it holds until the file changes, and an
update's resolution passes decide only the edges that update may change:
when what a parse or a resolution pass writes changes and the marker
(`kExtractionVersion`, src/graph/extraction.h) does not, stores written
before keep the old rows for good. test_extraction_digest fails then.

After changing the marker, record the digest again (one line, from the
repository's top folder, with the module built in build/):

    tools/record_extraction_digest.sh

The record keeps every marker's digest ("digests") beside the current pair
("extraction", "digest", which the test reads). A marker names what stores
written under it hold, so recording refuses a digest for a marker recorded
with another one: the marker has to move first.

The digest covers nodes and edges, every column a parse or a pass writes
(names, kinds, lines, tiers, confidences, extra, signatures, file hashes),
without ids, times and community ids, and the Markdown code spans a pass
kept aside; rows are sorted, so it depends on
neither the order the files are parsed in nor the number of threads."""

import hashlib
import json
import os
import shutil

import holvek._core as core  # before sqlite3
import sqlite3  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "fixtures", "extraction_corpus")
RECORD = os.path.join(HERE, "fixtures", "extraction_digest.json")

NODE_COLUMNS = ("kind", "name", "qualified_name", "file_path", "line_start", "line_end", "language", "parent_name",
                "params", "return_type", "modifiers", "is_test", "file_hash", "extra", "signature")
EDGE_COLUMNS = ("kind", "source_qualified", "target_qualified", "target_name", "file_path", "line", "extra",
                "confidence", "confidence_tier")
# The Markdown code spans a resolution pass kept aside (no definition, or
# several, matched their name).
KEPT_QUERY = "SELECT key, value FROM metadata WHERE key LIKE 'markdown\\_code\\_span:%' ESCAPE '\\'"


def own_extraction(folder):
    """The extraction marker of the module under test: what a new store records."""
    db = os.path.join(folder, "marker.db")
    store = core.GraphStore(db)
    try:
        return store.get_metadata("extraction")
    finally:
        store.close()


def build_corpus_store(folder, reverse=False):
    """A store of a copy of the corpus below `folder`, written and
    post-processed as a full build does; `reverse` hands the files in the
    reverse order. Returns the store's path and the copy's root."""
    root = os.path.join(folder, "repo")
    shutil.copytree(CORPUS, root)
    db = os.path.join(folder, "corpus.db")
    files = sorted(core.collect_parseable_files(root), reverse=reverse)
    store = core.GraphStore(db)
    try:
        store.set_metadata("repo_root", root)
        _, _, errors = store.store_rust_owned_files(root, files)
        if errors:
            raise RuntimeError(f"the corpus parsed with errors: {errors}")
        result = json.loads(store.run_post_processing_json("corpus", "[]", "[]", 2, None))
        if result.get("warnings"):
            raise RuntimeError(f"the corpus post-processed with warnings: {result['warnings']}")
    finally:
        store.close()
    return db, root


def canonical_rows(db, root):
    """The corpus's nodes, edges and kept code spans as sorted lists of JSON
    texts, with the copy's folder written as "<root>"."""
    con = sqlite3.connect(f"file:{db}?mode=ro", uri=True)
    try:
        out = {}
        for table, query in (("nodes", f"SELECT {', '.join(NODE_COLUMNS)} FROM nodes"),
                             ("edges", f"SELECT {', '.join(EDGE_COLUMNS)} FROM edges"),
                             ("kept", KEPT_QUERY)):
            rows = []
            for row in con.execute(query):
                values = [v.replace(root, "<root>") if isinstance(v, str) else v for v in row]
                rows.append(json.dumps(values, ensure_ascii=True, separators=(",", ":")))
            out[table] = sorted(rows)
        return out
    finally:
        con.close()


def digest_of(rows):
    """SHA-256 of the canonical rows, as hex."""
    h = hashlib.sha256()
    for table in ("nodes", "edges", "kept"):
        h.update(f"{table} {len(rows[table])}\n".encode())
        for row in rows[table]:
            h.update(row.encode() + b"\n")
    return h.hexdigest()


def read_record(path=RECORD):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


class RecordRefused(Exception):
    """A digest the record does not take for its marker."""


def recorded_digests(recorded):
    """Marker -> digest of a record as read: its "digests", and the current
    pair (the only one a record written before the history holds)."""
    known = dict(recorded.get("digests") or {})
    if "extraction" in recorded:
        known.setdefault(recorded["extraction"], recorded.get("digest"))
    return known


def refusal(recorded, marker, digest):
    """Why `digest` may not be recorded for `marker`, given the record as
    read (None when there is none), or None when it may: a marker recorded
    with another digest, current or earlier, keeps it."""
    if recorded is None:
        return None
    if not isinstance(recorded, dict) or not isinstance(recorded.get("digests", {}), dict):
        return "the record is no JSON object of the expected form; mend it by hand or from git"
    pairs = [(recorded.get("extraction"), recorded.get("digest")), *recorded.get("digests", {}).items()]
    for known_marker, known_digest in pairs:
        if known_marker == marker and known_digest != digest:
            return (f"extraction {marker!r} was recorded with digest {known_digest}, and the corpus now gives "
                    f"{digest}: what a parse or a resolution pass writes changed, so stores written under "
                    f"{marker!r} hold other rows. Move kExtractionVersion in src/graph/extraction.h, rebuild, "
                    f"and record again")
    return None


def write_record(extraction, digest, rows, path=RECORD):
    """Records the digest with the marker it was taken for, the row counts
    (which say at a glance how much a change moved) and every marker's
    digest so far. Raises RecordRefused, the file left as it was, when
    `extraction` was recorded with another digest."""
    recorded = read_record(path) if os.path.exists(path) else None
    reason = refusal(recorded, extraction, digest)
    if reason is not None:
        raise RecordRefused(reason)
    digests = recorded_digests(recorded) if recorded is not None else {}
    digests[extraction] = digest
    record = {"extraction": extraction, "digest": digest,
              "nodes": len(rows["nodes"]), "edges": len(rows["edges"]), "kept": len(rows["kept"]),
              "digests": digests}
    with open(path, "w", encoding="utf-8") as f:
        json.dump(record, f, indent=2)
        f.write("\n")
