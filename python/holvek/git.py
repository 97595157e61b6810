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
- runs git in an environment of its own (`environment`): the caller's
  variables that tell git where the repository, its index, objects or
  configuration are (`REPOSITORY_VARIABLES`, what `git rev-parse
  --local-env-vars` lists: GIT_DIR, GIT_INDEX_FILE, GIT_WORK_TREE and the
  rest, set inside a git hook) are removed, so the answer is the
  repository's whoever calls; and git never fetches (`NO_FETCH_SETTINGS`):
  a repository set up as a partial clone would fetch each object it lacks,
  and the fetch runs whatever program the repository configures for its
  remote (core.sshCommand, a remote helper, an upload-pack).
  GIT_NO_LAZY_FETCH stops that in git 2.44 and later; an older git starts
  a `git fetch` that inherits the environment, and GIT_ALLOW_PROTOCOL
  naming no transport makes it refuse every transport before it connects
  or starts anything (the name it allows is longer than a file name may
  be, so no remote helper `git-remote-<name>` can exist). A missing object
  is then an error of git, as in any repository that lacks it;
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
`recurse_submodules`: `holvek.git_submodules` reads them);
`changed_files(repo, base)` what differs between a commit and the working
tree; `listed_files(repo, paths)` which of the paths below a folder that
holds a repository of its own the listing of a full build gives. The
first two give paths relative to the folder handed, which may lie below
the repository's top folder (a store built from it holds such paths), and
leave out those outside it. Both compare content: a copy of a repository (new inodes and times) shows only what
really changed, and the index is never written. `changed_files` reads only what is safe to read: a
regular file of at most `HASH_MAX_BYTES` (hashed by git) and a symbolic
link's target text; anything else git cannot vouch for counts as changed.

The git runs of one call share one time limit, its `timeout` in seconds
or, when that is None, the limit `time_limit` reads from
HOLVEK_GIT_TIMEOUT_SECONDS as the module's listing reads it (60 by
default): a git still running when it is spent is killed with its process
group, and none starts after it. A submodule whose git has not answered by
then gives nothing, with a RuntimeWarning naming it, as in the module's
listing (`holvek.git_submodules`).
git failing raises `subprocess.CalledProcessError` (its standard error
attached), the repository's own git running too long
`subprocess.TimeoutExpired`, no git on PATH `FileNotFoundError`.
"""

import errno
import hashlib
import os
import re
import signal
import stat
import subprocess
import time
import warnings

__all__ = ["SAFE_GIT_OPTIONS", "SAFE_DIFF_OPTIONS", "REPOSITORY_VARIABLES", "NO_FETCH_SETTINGS", "HASH_MAX_BYTES",
           "TIME_LIMIT_VARIABLE", "DEFAULT_TIME_LIMIT", "time_limit", "git_program", "git_argv", "environment", "run",
           "filters_switched_off", "changed_files", "changed_paths", "diff_entries", "listed_files"]

SAFE_GIT_OPTIONS = (
    "--no-pager",
    "-c", "core.fsmonitor=false",
    "-c", "core.hooksPath=/dev/null",
    "-c", "core.pager=cat",
    "-c", "core.untrackedCache=false",
)

# What `git rev-parse --local-env-vars` lists: where the caller's git would
# find its repository, none of which may steer ours. The module's own
# discovery removes the same list (src/parser/discovery_git.cpp).
REPOSITORY_VARIABLES = (
    "GIT_ALTERNATE_OBJECT_DIRECTORIES", "GIT_CONFIG", "GIT_CONFIG_PARAMETERS", "GIT_CONFIG_COUNT",
    "GIT_OBJECT_DIRECTORY", "GIT_DIR", "GIT_WORK_TREE", "GIT_IMPLICIT_WORK_TREE", "GIT_GRAFT_FILE",
    "GIT_INDEX_FILE", "GIT_NO_REPLACE_OBJECTS", "GIT_REPLACE_REF_BASE", "GIT_PREFIX", "GIT_INTERNAL_SUPER_PREFIX",
    "GIT_SHALLOW_FILE", "GIT_COMMON_DIR",
)

# Set for every git run (the module's discovery sets the same): no object
# is ever fetched.
NO_FETCH_SETTINGS = {"GIT_NO_LAZY_FETCH": "1", "GIT_ALLOW_PROTOCOL": "x" * 256}

SAFE_DIFF_OPTIONS = ("--no-ext-diff", "--no-textconv", "--ignore-submodules")

FILTER_VARIABLES = (("clean", ""), ("smudge", ""), ("process", ""), ("required", "false"))

# The largest working-tree file `changed_files` has git hash to tell whether
# it changed (the parse size cap's default): git reads a file whole, and
# with line-ending conversion holds all of it in memory, so a larger file
# counts as changed without being read.
HASH_MAX_BYTES = 16 << 20

# The variable that sets the time limit of a call's git runs, in seconds,
# and the limit when it is unset or cannot be used.
TIME_LIMIT_VARIABLE = "HOLVEK_GIT_TIMEOUT_SECONDS"
DEFAULT_TIME_LIMIT = 60.0
# What the module's listing reads as a number of seconds (std::from_chars
# of a double): an optional minus, digits with an optional fraction (or a
# fraction alone) and an optional exponent; no blank, plus sign,
# underscore or digit other than 0-9. ("inf" and "nan" are read too, and
# refused as out of range.)
_SECONDS = re.compile(r"-?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][-+]?[0-9]+)?", re.ASCII)
# A limit must be below a day.
_MOST_SECONDS = 86400
# How much of an unusable value a warning shows, as the module shows it.
_SHOWN_BYTES = 64

# A blob or tree id of git's "not known" kind (the working tree side of a
# diff-index entry whose content git did not read), in either hash length.
_UNKNOWN_IDS = (b"0" * 40, b"0" * 64)
_REGULAR_MODES = (b"100644", b"100755")
_LINK_MODE = b"120000"


def _inside(folder, root):
    """Whether the canonical `folder` is the canonical `root` or below it."""
    return root == os.sep or folder == root or folder.startswith(root + os.sep)


def _unusable_setting(variable, value, expected, used):
    """The message about `variable` set to `value` (bytes), which is not
    `expected`, as the module words it for its own variables: a long value
    cut, bytes that are not UTF-8 shown as U+FFFD."""
    shown = value[:_SHOWN_BYTES].decode("utf-8", "replace") + ("..." if len(value) > _SHOWN_BYTES else "")
    return f"{variable} is '{shown}', not {expected}: using {used}"


def time_limit():
    """The time limit, in seconds, of a call's git runs when its `timeout`
    is None: HOLVEK_GIT_TIMEOUT_SECONDS read as the module reads it for its
    listing (src/parser/discovery_git.cpp), a number of seconds (decimal,
    an exponent allowed) above 0 and below a day, cut to whole
    milliseconds but at least one; `DEFAULT_TIME_LIMIT` when it is unset
    or empty, and for anything else (a unit, a blank, zero, a negative
    number), with the RuntimeWarning the module gives for it."""
    text = os.environ.get(TIME_LIMIT_VARIABLE, "")
    if not text:
        return DEFAULT_TIME_LIMIT
    if _SECONDS.fullmatch(text):
        seconds = float(text)
        if 0 < seconds < _MOST_SECONDS:
            # A positive limit below a millisecond is one: git still runs.
            return max(1, int(seconds * 1000)) / 1000
    warnings.warn(_unusable_setting(TIME_LIMIT_VARIABLE, os.fsencode(text), f"a positive number of seconds below "
                                    f"{_MOST_SECONDS}", f"{DEFAULT_TIME_LIMIT:g}"), RuntimeWarning, stacklevel=2)
    return DEFAULT_TIME_LIMIT


def _deadline(timeout):
    """When the git runs of a call given `timeout` must have ended."""
    return time.monotonic() + (time_limit() if timeout is None else timeout)


def _left(deadline):
    """The seconds left before `deadline` (0 or less once it passed)."""
    return deadline - time.monotonic()


def _kill_group(process):
    """Kills the process group that `process` leads (git and whatever it
    started) and waits for `process`."""
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:  # all gone already
        pass
    process.wait()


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


def environment(config=()):
    """The environment git runs in: a copy of os.environ without
    `REPOSITORY_VARIABLES`, with `NO_FETCH_SETTINGS`, and with the
    configuration (key, value) pairs of `config` given through
    GIT_CONFIG_COUNT (whatever their text, no option syntax is parsed)."""
    env = {k: v for k, v in os.environ.items() if k not in REPOSITORY_VARIABLES}
    env.update(NO_FETCH_SETTINGS)
    for i, (key, value) in enumerate(config):
        env[f"GIT_CONFIG_KEY_{i}"] = os.fsdecode(key)
        env[f"GIT_CONFIG_VALUE_{i}"] = os.fsdecode(value)
    env["GIT_CONFIG_COUNT"] = str(len(config))
    return env


def run(repo, *args, env=None, timeout=None, input=None):
    """Runs `git <args>` safely in `repo`; its standard output as bytes.
    Standard input is `input` (bytes), or empty. `env` is an environment
    made by `environment` (that of `environment()` when None); the
    no-fetch settings apply whatever it holds. git runs in a process group
    of its own, killed whole when `timeout` seconds (`time_limit()` when
    None) have passed, which raises `subprocess.TimeoutExpired`; with
    `timeout` 0 or less git does not start and that is raised at once."""
    if timeout is None:
        timeout = time_limit()
    argv = git_argv(repo, *args)
    if timeout <= 0:
        raise subprocess.TimeoutExpired(argv, 0)
    env = environment() if env is None else {**env, **NO_FETCH_SETTINGS}
    stdin = subprocess.DEVNULL if input is None else subprocess.PIPE
    with subprocess.Popen(argv, stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                          process_group=0) as process:
        try:
            out, err = process.communicate(input, timeout=timeout)
        except BaseException:  # the time limit, or the caller interrupted
            _kill_group(process)
            raise
    if process.returncode:
        raise subprocess.CalledProcessError(process.returncode, argv, out, err)
    return out


def filters_switched_off(repo, timeout=None):
    """An environment (made by `environment`) in which every filter driver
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
    return environment([(b"filter." + name + b"." + var.encode(), value) for name in sorted(names)
                        for var, value in FILTER_VARIABLES])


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


def changed_files(repo, base, timeout=None, max_bytes=HASH_MAX_BYTES):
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
    deadline = _deadline(timeout)
    env = filters_switched_off(repo, _left(deadline))
    out = run(repo, "diff-index", "--raw", "--relative", *SAFE_DIFF_OPTIONS, "-z", "--end-of-options", base,
              "--", env=env, timeout=_left(deadline))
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
            ids = run(repo, "hash-object", "--stdin-paths", env=env, timeout=_left(deadline),
                      input=b"".join(p + b"\n" for p, _ in unsure)).split()
        except subprocess.CalledProcessError:  # a file went away meanwhile: count them all changed
            ids = []
        same |= {p for (p, blob), now in zip(unsure, ids) if now == blob}
    return [_decode(p) for p in listed if p not in same]


def diff_entries(out):
    """The entries of `git diff-tree --raw -z` output: (the five fields of
    ":<old mode> <new mode> <old id> <new id> <status>", the paths it
    names: two for a rename or copy, else one)."""
    fields = out.split(b"\0")
    i = 0
    while i + 1 < len(fields):
        parts = fields[i].lstrip(b":").split(b" ")
        count = 2 if parts[-1][:1] in (b"R", b"C") else 1
        yield parts, fields[i + 1:i + 1 + count]
        i += 1 + count


def changed_paths(repo, old, new, timeout=None, recurse_submodules=False):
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
    between its two commits; one added, or whose commits are not both in
    its repository (not fetched), every file of the commits that are; and
    one removed, every file of the commit it had, when known, and of its
    repository's index (what its folder held when it was last checked out,
    which is what a listing gave), all below its path; nested submodules
    likewise. Which gitlinks are followed and which git folders are read is
    said in `holvek.git_submodules`: a gitlink whose path is not a normal
    relative path, a git folder reached through a link out of the
    repository, a repository inside itself or nesting deeper than
    `MAX_DEPTH` give nothing, with a RuntimeWarning naming the path, and so
    does a submodule whose git has not answered within the time limit
    (which the listings of a full build leave out alike)."""
    if recurse_submodules:
        from holvek.git_submodules import changed_with_submodules  # it runs git through this module
        return changed_with_submodules(os.fspath(repo), old, new, timeout)
    out = run(repo, "diff-tree", "-r", "--raw", "--relative", *SAFE_DIFF_OPTIONS, "-z", "--end-of-options", old, new,
              "--", timeout=timeout)
    return [_decode(p) for _parts, named in diff_entries(out) for p in named]


# At most this many paths are handed to one git command.
_PATHS_PER_COMMAND = 512


def listed_files(repo, paths, recurse_submodules=False, timeout=None):
    """Those of `paths` (relative to `repo`), in their order, that the
    listing of a full build (`collect_parseable_files(repo,
    recurse_submodules)`) may give, as far as a folder that holds a
    repository of its own decides it. git keeps the folder of a submodule
    that a pulled commit removed or moved when it holds files, and its
    listing never looks into it, so a path below a folder holding `.git`
    is asked of git as the listing asks: a tracked file (a submodule's too,
    with `recurse_submodules`, read only from a git folder that
    `changed_paths` would read), or an untracked one that is not ignored.
    Every other path is given back, and so is every path when `repo` holds
    no `.git` or its git fails or runs too long (with a RuntimeWarning, as
    the listing gives one): the listing then walks the folder tree, which
    gives every file. A submodule whose git has not
    answered within the time limit lists nothing, with a RuntimeWarning, as
    in the listing. `paths` is a sequence of str: a str or bytes alone
    raises TypeError."""
    if isinstance(paths, (str, bytes, bytearray)):
        raise TypeError(f"argument 'paths': expected a sequence of str paths, got {type(paths).__name__}")
    repo = os.fspath(repo)
    paths = list(paths)
    if not os.path.exists(os.path.join(repo, ".git")):
        return paths
    holds_git, asked = {}, []  # holds_git: folder -> whether it holds `.git`
    for path in paths:
        parts = path.split("/")
        for end in range(1, len(parts)):
            folder = "/".join(parts[:end])
            if folder not in holds_git:
                holds_git[folder] = os.path.lexists(os.path.join(repo, folder, ".git"))
            if holds_git[folder]:
                asked.append(path)
                break
    if not asked:
        return paths
    given = set()
    deadline = _deadline(timeout)
    try:
        for start in range(0, len(asked), _PATHS_PER_COMMAND):
            chunk = asked[start:start + _PATHS_PER_COMMAND]
            for options in (("--cached",), ("--others", "--exclude-standard")):
                out = run(repo, "--literal-pathspecs", "ls-files", "-z", *options, "--", *chunk,
                          timeout=_left(deadline))
                given.update(_decode(p) for p in out.split(b"\0") if p)
        if recurse_submodules:
            # The submodules are read as the listing reads them: only from a
            # git folder inside the repository (holvek.git_submodules).
            from holvek.git_submodules import tracked_with_submodules
            given.update(set(tracked_with_submodules(repo, _left(deadline))).intersection(asked))
    except subprocess.CalledProcessError:
        return paths
    except subprocess.TimeoutExpired:
        warnings.warn("git did not list the repository's files within its time limit (HOLVEK_GIT_TIMEOUT_SECONDS); "
                      "every path is given, as the walk of the folder tree the listing makes then gives it",
                      RuntimeWarning)
        return paths
    unlisted = set(asked) - given
    return [p for p in paths if p not in unlisted]
