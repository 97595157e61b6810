"""Running git on a repository that is outside input.

A repository's configuration must not make git start another program, and
the repository's own files must never be run as git. Every command here
therefore:

- runs the `git` of an absolute PATH entry that lies outside the
  repository (`git_program`): a relative or empty entry ("node_modules/
  .bin", ".") names a folder of the working directory, which may be the
  repository, and an absolute entry that is, or resolves through links to,
  a folder of the repository ("$REPO/node_modules/.bin", as `npm run` puts
  on PATH) holds the repository's own files;
- places `SAFE_GIT_OPTIONS` before the command: no pager, no file-system
  monitor, no hooks, given on the command line, which overrides every
  configuration file (the module's own discovery uses the same list);
- diffs with `SAFE_DIFF_OPTIONS`: no external diff driver, no text
  conversion program, no git run inside a submodule with that submodule's
  own configuration;
- reads the working tree (`changed_files`) with every filter driver the
  configuration defines emptied (`filters_switched_off`, through
  GIT_CONFIG_COUNT so that no name can break the option syntax), since git
  runs a file's clean filter to compare its content.

`changed_paths(repo, old, new)` lists what changed between two commits, as
an update of a store needs it (the files inside submodules too, with
`recurse_submodules`); `changed_files(repo, base)` what differs between a
commit and the working tree. Both give paths relative to the folder
handed, which may lie below the repository's top folder (a store built
from it holds such paths), and leave out those outside it. Both compare
content: a copy of a repository (new inodes and times) shows only what
really changed, and the index is never written. `changed_files` reads only what is safe to read: a
regular file of at most `HASH_MAX_BYTES` (hashed by git) and a symbolic
link's target text; anything else git cannot vouch for counts as changed.
git failing raises `subprocess.CalledProcessError` (its standard error
attached), running too long `subprocess.TimeoutExpired`, no git on PATH
`FileNotFoundError`.
"""

import errno
import hashlib
import os
import stat
import subprocess

__all__ = ["SAFE_GIT_OPTIONS", "SAFE_DIFF_OPTIONS", "HASH_MAX_BYTES", "git_program", "git_argv", "run",
           "filters_switched_off", "changed_files", "changed_paths"]

SAFE_GIT_OPTIONS = (
    "--no-pager",
    "-c", "core.fsmonitor=false",
    "-c", "core.hooksPath=/dev/null",
    "-c", "core.pager=cat",
    "-c", "core.untrackedCache=false",
)

SAFE_DIFF_OPTIONS = ("--no-ext-diff", "--no-textconv", "--ignore-submodules")

FILTER_VARIABLES = (("clean", ""), ("smudge", ""), ("process", ""), ("required", "false"))

# The largest working-tree file `changed_files` has git hash to tell whether
# it changed (the parse size cap's default): git reads a file whole, and
# with line-ending conversion holds all of it in memory, so a larger file
# counts as changed without being read.
HASH_MAX_BYTES = 16 << 20

# A blob or tree id of git's "not known" kind (the working tree side of a
# diff-index entry whose content git did not read), in either hash length.
_UNKNOWN_IDS = (b"0" * 40, b"0" * 64)
_REGULAR_MODES = (b"100644", b"100755")
_LINK_MODE = b"120000"


def _inside(folder, root):
    """Whether the canonical `folder` is the canonical `root` or below it."""
    return root == os.sep or folder == root or folder.startswith(root + os.sep)


def git_program(repo=None):
    """The path of the first executable `git` in an absolute entry of PATH
    (the default search path when PATH is unset) that does not resolve to
    `repo` or a folder below it, or None. Without `repo` only relative and
    empty entries are passed over."""
    root = os.path.realpath(repo) if repo is not None else None
    for entry in os.get_exec_path():
        if not os.path.isabs(entry):
            continue
        if root is not None and _inside(os.path.realpath(entry), root):
            continue
        program = os.path.join(entry, "git")
        if os.path.isfile(program) and os.access(program, os.X_OK):
            return program
    return None


def git_argv(repo, *args):
    """The argument vector that runs `git <args>` safely in `repo`. Raises
    FileNotFoundError when no absolute PATH entry outside `repo` holds git."""
    program = git_program(repo)
    if program is None:
        raise FileNotFoundError(errno.ENOENT, "no git program in the absolute entries of PATH outside the "
                                "repository", "git")
    return [program, "-C", os.fspath(repo), *SAFE_GIT_OPTIONS, *args]


def run(repo, *args, env=None, timeout=60, input=None):
    """Runs `git <args>` safely in `repo`; its standard output as bytes.
    Standard input is `input` (bytes), or empty."""
    stdin = subprocess.DEVNULL if input is None else None
    return subprocess.run(git_argv(repo, *args), capture_output=True, stdin=stdin, input=input,
                          timeout=timeout, check=True, env=env).stdout


def filters_switched_off(repo, timeout=60):
    """An environment (a copy of os.environ) in which every filter driver
    that the configuration of `repo` defines has no program and is not
    required."""
    try:
        listing = run(repo, "config", "-z", "--get-regexp", r"^filter\.", timeout=timeout)
    except subprocess.CalledProcessError as exc:
        if exc.returncode != 1:  # 1: no such key
            raise
        listing = b""
    names = set()
    for entry in listing.split(b"\0"):
        key = entry.split(b"\n", 1)[0]
        name = key[len(b"filter."):].rpartition(b".")[0]
        if name:
            names.add(name)
    env = dict(os.environ)
    overrides = [(b"filter." + name + b"." + var.encode(), value) for name in sorted(names)
                 for var, value in FILTER_VARIABLES]
    start = int(env.get("GIT_CONFIG_COUNT", "0") or "0")
    for i, (key, value) in enumerate(overrides, start):
        env[f"GIT_CONFIG_KEY_{i}"] = os.fsdecode(key)
        env[f"GIT_CONFIG_VALUE_{i}"] = value
    env["GIT_CONFIG_COUNT"] = str(start + len(overrides))
    return env


def _decode(path):
    return path.decode("utf-8", "replace")


def _hashable(full_path, max_bytes):
    """Whether git may hash the file at `full_path`: a regular file (never
    a FIFO, device or link) of at most `max_bytes`."""
    try:
        st = os.lstat(full_path)
    except OSError:
        return False
    return stat.S_ISREG(st.st_mode) and st.st_size <= max_bytes


def _link_matches(full_path, blob):
    """Whether the symbolic link at `full_path` points where the blob
    `blob` (a hex id, its length telling SHA-1 from SHA-256) says: git
    stores a link as a blob of its target text."""
    try:
        target = os.readlink(full_path)
    except OSError:  # gone, or no longer a link
        return False
    algorithm = hashlib.sha1 if len(blob) == 40 else hashlib.sha256
    return algorithm(b"blob %d\0%s" % (len(target), target)).hexdigest().encode() == blob


def changed_files(repo, base, timeout=60, max_bytes=HASH_MAX_BYTES):
    """Paths (relative to `repo`, which may lie below the repository's top
    folder: the files outside it are left out) of tracked files whose
    content or mode differs between the commit `base` and the working tree.
    Untracked files are left out: they are in no commit to compare with
    (`git ls-files --others --exclude-standard` lists them). Submodules are
    not looked into.

    `git diff-index` never refreshes the index, so a file whose time stamp
    or inode changed since it was staged (every file of a copied repository)
    is reported with an unknown working-tree id. Such a file is left out
    when its content is the commit's: a regular file of at most `max_bytes`
    is hashed by git with the filters switched off, and a symbolic link's
    target text is compared with the commit's. A larger file, or one that
    is no longer a regular file (a FIFO, a device), counts as changed
    without being read. Nothing is written to the repository."""
    env = filters_switched_off(repo, timeout)
    out = run(repo, "diff-index", "--raw", "--relative", *SAFE_DIFF_OPTIONS, "-z", "--end-of-options", base,
              "--", env=env, timeout=timeout)
    root = os.fsencode(os.fspath(repo))
    fields = out.split(b"\0")
    listed, unsure, same = [], [], set()  # unsure: (path, the commit's blob id)
    for i in range(0, len(fields) - 1, 2):
        # ":<old mode> <new mode> <old id> <new id> <status>", then the path.
        parts = fields[i].lstrip(b":").split(b" ")
        path = fields[i + 1]
        listed.append(path)
        if not (len(parts) == 5 and parts[4] == b"M" and parts[3] in _UNKNOWN_IDS and parts[0] == parts[1]):
            continue
        full = os.path.join(root, path)
        if parts[0] == _LINK_MODE:
            if _link_matches(full, parts[2]):
                same.add(path)
        # A line break would end the path early in hash-object's input.
        elif parts[0] in _REGULAR_MODES and b"\n" not in path and _hashable(full, max_bytes):
            unsure.append((path, parts[2]))
    if unsure:
        try:
            ids = run(repo, "hash-object", "--stdin-paths", env=env, timeout=timeout,
                      input=b"".join(p + b"\n" for p, _ in unsure)).split()
        except subprocess.CalledProcessError:  # a file went away meanwhile: count them all changed
            ids = []
        same |= {p for (p, blob), now in zip(unsure, ids) if now == blob}
    return [_decode(p) for p in listed if p not in same]


def changed_paths(repo, old, new, timeout=60, recurse_submodules=False):
    """Every path that differs between the commits `old` and `new` of
    `repo`, relative to `repo` (a folder below the repository's top folder
    gives only the paths below it, relative to it), in git's order. No
    rename or copy detection runs: a renamed file gives both its paths, the
    old one deleted and the new one added (what an update of a store needs:
    the old path to remove, the new one to store), and a copied file gives
    only its new path, as an added file.

    A submodule gives nothing unless `recurse_submodules` (as a store listed
    with `collect_parseable_files(repo, recurse_submodules=True)` needs it):
    then a submodule moved to another commit gives the files that differ
    between its two commits, and one added, removed, or whose commits are
    not both in its repository (not fetched), every file of the commits
    that are, all below its path; nested submodules likewise. A submodule's
    commits are read from its checked-out folder, or, when that is gone
    (a removed submodule), from its repository inside the superproject's
    git folder (`modules/<name>`); one found in neither gives nothing."""
    return _changed_between(_Location(os.fspath(repo), ()), old, new, timeout, recurse_submodules)


class _Location:
    """A repository to run git in: `folder` its checked-out folder (None
    when it is reached through its git folder alone) and `args` the git
    options that select it, after `git -C <the repo handed>`."""

    def __init__(self, folder, args):
        self.folder, self.args = folder, tuple(args)


_GITLINK = b"160000"
_ABSENT_MODE = b"000000"


def _changed_between(where, old, new, timeout, recurse, top=None):
    top = where.folder if top is None else top
    diff_options = ("--no-ext-diff", "--no-textconv", "--ignore-submodules=none") if recurse else SAFE_DIFF_OPTIONS
    out = run(top, *where.args, "diff-tree", "-r", "--raw", "--relative", *diff_options, "-z", "--end-of-options",
              old, new, "--", timeout=timeout)
    fields = out.split(b"\0")
    paths, i = [], 0
    while i + 1 < len(fields):
        # ":<old mode> <new mode> <old id> <new id> <status>", then the path
        # (two for a rename or copy).
        parts = fields[i].lstrip(b":").split(b" ")
        count = 2 if parts[-1][:1] in (b"R", b"C") else 1
        named = fields[i + 1:i + 1 + count]
        i += 1 + count
        if len(parts) != 5 or _GITLINK not in parts[:2]:
            paths += [_decode(p) for p in named]
            continue
        path = named[-1]
        if _ABSENT_MODE not in parts[:2] and parts[0] != parts[1]:
            paths.append(_decode(path))  # a file on the other side
        old_id = parts[2] if parts[0] == _GITLINK else None
        new_id = parts[3] if parts[1] == _GITLINK else None
        inner = _submodule(where, top, path, (new, old), timeout)
        if inner is not None:
            paths += [_decode(path) + "/" + p for p in _submodule_changes(inner, top, old_id, new_id, timeout)]
    return paths


def _submodule_changes(inner, top, old_id, new_id, timeout):
    """The paths below a submodule that changed between its commits
    `old_id` and `new_id` (None: absent on that side)."""
    known = [c.decode() for c in (old_id, new_id) if c is not None and _has_commit(inner, top, c, timeout)]
    if old_id is not None and new_id is not None and len(known) == 2:
        return _changed_between(inner, known[0], known[1], timeout, True, top)
    files = {}
    for commit in known:
        files.update(dict.fromkeys(_files_of(inner, top, commit, timeout)))
    return list(files)


def _has_commit(where, top, commit, timeout):
    try:
        run(top, *where.args, "cat-file", "-e", "--end-of-options", commit.decode() + "^{commit}", timeout=timeout)
    except subprocess.CalledProcessError:
        return False
    return True


def _files_of(where, top, commit, timeout):
    """Every file of `commit`, those of its submodules included."""
    out = run(top, *where.args, "ls-tree", "-r", "-z", "--full-tree", "--end-of-options", commit, timeout=timeout)
    files = []
    for entry in out.split(b"\0"):
        head, _, path = entry.partition(b"\t")
        if not path:
            continue
        mode, _, rest = head.partition(b" ")
        if mode != _GITLINK:
            files.append(_decode(path))
            continue
        inner = _submodule(where, top, path, (commit,), timeout)
        if inner is not None:
            nested = _submodule_changes(inner, top, None, rest.partition(b" ")[2], timeout)
            files += [_decode(path) + "/" + p for p in nested]
    return files


def _submodule(where, top, path, commits, timeout):
    """Where the submodule at `path` (relative to `where`) is read: its
    checked-out folder when it holds `.git`, else its repository in the git
    folder of `where` under the name `.gitmodules` gives it at one of
    `commits`; None when neither is there."""
    if where.folder is not None and os.path.lexists(os.path.join(where.folder, os.fsdecode(path), ".git")):
        return _Location(os.path.join(where.folder, os.fsdecode(path)), (*where.args, "-C", os.fsdecode(path)))
    try:
        git_dir = run(top, *where.args, "rev-parse", "--absolute-git-dir", timeout=timeout).rstrip(b"\n")
        prefix = b""
        if where.folder is not None:  # paths are relative to the folder; .gitmodules names them from the top
            prefix = run(top, *where.args, "rev-parse", "--show-prefix", timeout=timeout).rstrip(b"\n")
    except subprocess.CalledProcessError:
        return None
    for commit in commits:
        name = _submodule_name(where, top, commit, prefix + path, timeout)
        if name is None:
            continue
        folder = os.path.join(git_dir, b"modules", name)
        if os.path.isdir(folder):
            # Its configured work tree is gone with the folder, and git
            # refuses to start without it: the git folder stands in (no
            # command run here reads a work tree).
            return _Location(None, (*where.args, "--git-dir=" + os.fsdecode(folder),
                                    "--work-tree=" + os.fsdecode(folder)))
    return None


def _submodule_name(where, top, commit, path, timeout):
    """The name `.gitmodules` of `commit` gives the submodule at `path`,
    or None; a name that could lead out of the git folder counts as none."""
    if isinstance(commit, bytes):
        commit = commit.decode()
    try:
        out = run(top, *where.args, "config", "-z", "--blob", commit + ":.gitmodules", "--get-regexp",
                  r"^submodule\..*\.path$", timeout=timeout)
    except subprocess.CalledProcessError:
        return None
    for entry in out.split(b"\0"):
        key, _, value = entry.partition(b"\n")
        if value != path:
            continue
        name = key[len(b"submodule."):-len(b".path")]
        if name and not name.startswith(b"/") and b".." not in name.split(b"/"):
            return name
    return None
