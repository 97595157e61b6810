"""The Markdown and Terraform extractors on about 1 MB each, through
parse_markdown_compact_json and parse_terraform_compact_json (best of three
rounds of five, alternating with the floor's rounds),
beside the grammar's parse-only time of the same text, the parse and the
release of its tree (build/bench/mdtf_parse_floor), both on one processor. Target: extraction
within 2x the parse.
Also times the inputs that once made text scans or the parse quadratic
(unclosed fences, unclosed comments, many block headers on one line, nested
provisioners, bare block labels, deeply nested templates); each must finish
well under a second."""

import os
import subprocess
import sys
import tempfile
import time

import holvek._core as core
from harness import peak_rss_mb, pin_to_one_processor

SIZE = 1 << 20
TARGET = 2.0
ROUNDS = 3  # alternating rounds of the floor and the extraction


def markdown_document():
    parts, size, i = [], 0, 0
    while size < SIZE:
        n = str(i)
        part = ("# Chapter " + n + "\n\nSome *text* with `parse_file_" + n + "`, a [link](other" + n +
                ".md#Setup Guide) and more.\nIt goes on over a second line.\n\n## Details\n\n"
                "- first item\n- second item\n\n```python\ndef f(x):\n    return x + 1\n```\n\n"
                "[ref" + n + "]: docs/x" + n + ".md \"Title\"\n<!-- blocked-by docs/x" + n + ".md -->\n"
                "<!-- holvek: implemented-by src/m" + n + ".rs -->\n\n")
        parts.append(part)
        size += len(part)
        i += 1
    return "".join(parts).encode()


def terraform_document():
    parts, size, i = [], 0, 0
    while size < SIZE:
        n = str(i)
        part = ('resource "aws_instance" "web' + n + '" {\n'
                '  ami           = data.aws_ami.ubuntu.id\n'
                '  instance_type = local.large ? "m5.large" : "t3.micro"\n'
                '  count         = length(var.zones) * 2 + 1\n'
                '  tags          = merge(local.tags, { Name = "web-${var.env}-' + n + '" })\n'
                '  dynamic "ebs" {\n    for_each = var.disks\n    content { size = ebs.value }\n  }\n}\n\n'
                'locals {\n  name' + n + ' = "${var.prefix}-' + n + '"\n}\n\n'
                'module "m' + n + '" {\n  source = "./modules/m"\n  id     = aws_instance.web' + n + '[0].id\n}\n\n')
        parts.append(part)
        size += len(part)
        i += 1
    return "".join(parts).encode()


def best_seconds(fn, *args):
    best = None
    for _ in range(5):
        start = time.perf_counter()
        fn(*args)
        s = time.perf_counter() - start
        best = s if best is None or s < best else best
    return best


def floor_binary():
    for entry in os.environ.get("PYTHONPATH", "").split(os.pathsep):
        candidate = os.path.join(os.path.dirname(os.path.abspath(entry)), "bench", "mdtf_parse_floor")
        if entry and os.path.exists(candidate):
            return candidate
    return None


def main():
    md, tf = markdown_document(), terraform_document()
    # The extraction here and the parse floor in its own process are timed
    # on the same processor; the timings against a fixed second below run
    # where the system puts them, as before.
    allowed = pin_to_one_processor()
    # Floor and extraction are timed in alternating rounds and each keeps its
    # best: a spell in which the machine runs slow then spoils one round of
    # each side, not the whole of one side.
    floor, extraction = {}, {}
    binary = floor_binary()
    documents = (("markdown", core.parse_markdown_compact_json, "docs/doc.md", md),
                 ("terraform", core.parse_terraform_compact_json, "infra/main.tf", tf))
    with tempfile.TemporaryDirectory() as tmp:
        paths = [os.path.join(tmp, "doc.md"), os.path.join(tmp, "main.tf")]
        for path, text in zip(paths, (md, tf)):
            with open(path, "wb") as f:
                f.write(text)
        for _ in range(ROUNDS):
            if binary:
                out = subprocess.run([binary, *paths], check=True, capture_output=True, text=True).stdout
                for line in out.splitlines():
                    name, seconds = line.split()[0], float(line.split()[1])
                    floor[name] = min(seconds, floor.get(name, seconds))
            for name, fn, path, text in documents:
                seconds = best_seconds(fn, path, text)
                extraction[name] = min(seconds, extraction.get(name, seconds))
    ok = True
    for name, fn, path, text in documents:
        seconds = extraction[name]
        line = f"{name} extraction: {seconds:.3f}s, {len(text) / seconds / 1e6:.1f} MB/s"
        if name in floor:
            ratio = seconds / floor[name]
            line += f"; parse only {floor[name]:.3f}s; ratio {ratio:.2f} (target <= {TARGET})"
            ok = ok and ratio <= TARGET
        print(line + f", peak {peak_rss_mb():.0f} MB", flush=True)

    if allowed is not None:
        os.sched_setaffinity(0, allowed)

    adversarial = (
        ("markdown, 1e5 unclosed notebook fences", core.parse_markdown_compact_json, "a.md",
         b"```python {.marimo}\n" * 100000),
        ("markdown, 1e5 unclosed comments", core.parse_markdown_compact_json, "a.md", b"<!-- x " * 100000),
        ("terraform, 1e5 headers on one line", core.parse_terraform_compact_json, "a.tf", b"x{" * 100000),
        ("terraform, 1e5 unclosed headers", core.parse_terraform_compact_json, "a.tf",
         b'resource "a" "b" {\n' + b"z {\n" * 100000),
        ("terraform, 2e4 nested local-exec provisioners", core.parse_terraform_compact_json, "a.tf",
         b'resource "null_resource" "r" {\n' + b'provisioner "local-exec" {\n' * 20000 + b"}\n" * 20001),
        ("terraform, 2e4 bare-label variables", core.parse_terraform_compact_json, "a.tf",
         b"".join(b"variable region%d {}\n" % i for i in range(20000))),
        ("terraform, 5e4 nested template strings", core.parse_terraform_compact_json, "a.tf",
         b'locals {\n  x = ' + b'"${' * 50000 + b"1" + b'}"' * 50000 + b"\n}\n"),
    )
    for name, fn, path, text in adversarial:
        seconds = best_seconds(fn, path, text)
        print(f"{name}: {seconds:.3f}s ({len(text) / 1e6:.1f} MB)", flush=True)
        ok = ok and seconds < 1.0
    # The figures are the result (run.py reads them into its table): a
    # target not met does not make the run fail.
    print(f"all targets met: {'yes' if ok else 'no'}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
