"""The benchmark corpus: the Python 3.13 standard library that ships with the
interpreter (its .py files outside test/, site-packages/, idlelib/idle_test/
and encodings/): about 500 files and 10 MB."""

import os
import sysconfig

EXCLUDED = ("test", "site-packages", os.path.join("idlelib", "idle_test"), "encodings")


def stdlib_root():
    return sysconfig.get_paths()["stdlib"]


def corpus_files(root=None):
    """Relative paths of the corpus files, sorted."""
    root = root or stdlib_root()
    out = []
    for dirpath, dirnames, filenames in os.walk(root):
        rel_dir = os.path.relpath(dirpath, root)
        if any(rel_dir == e or rel_dir.startswith(e + os.sep) for e in EXCLUDED):
            dirnames[:] = []
            continue
        dirnames.sort()
        for name in filenames:
            if name.endswith(".py"):
                out.append(os.path.normpath(os.path.join(rel_dir, name)))
    return sorted(out)


def corpus_size(root=None):
    root = root or stdlib_root()
    files = corpus_files(root)
    return len(files), sum(os.path.getsize(os.path.join(root, f)) for f in files)
