"""What changed below a repository's submodules between two of its commits:
the listing behind `holvek.git.changed_paths(..., recurse_submodules=True)`;
and which files they hold: the listing behind `holvek.git.listed_files(...,
recurse_submodules=True)`, which the module's `collect_parseable_files(...,
recurse_submodules=True)` follows with the same checks.

The repository is outside input, and so is everything its submodules name:
a gitlink's path, the `.git` of a submodule's folder, the git folders below
the superproject's. So:

- a gitlink is followed only when its path is a normal relative path (no
  empty, `.`, `..` or `.git` component); any other is passed over;
- a submodule's commits are read only from a git folder that lies, links
  resolved, inside the folder handed or inside the `modules` folder of the
  superproject's own git folder (where git keeps submodules' repositories,
  `modules/<name>`, theirs nested below it), and
  whose common folder (`commondir`) lies there too: the one its checked-out
  folder's `.git` names (a folder, a link or a `gitdir:` file), else
  `modules/<name>` under the name `.gitmodules` gives. git runs with that
  folder named (`--git-dir`) and never looks for a repository itself. A
  git folder that leads elsewhere gives nothing, and so does one whose
  objects git would read from a folder elsewhere (a line of
  `objects/info/alternates`, followed through the alternates it names),
  or one in which anything git could read is a link that leads elsewhere,
  or a FIFO or a device, on which git could wait for good: its git folder,
  its common folder and the object folders it borrows from are walked
  whole (`_git_folder_fault`; an `index` linked to another repository's,
  or a FIFO, `objects` linked out, a pack, a ref, the configuration);
  a `.git` file of a checked-out folder is read only when it resolves
  inside too, and a submodule there at the newer commit whose folder
  holds a `.git` that names no git folder (a FIFO, a file naming a FIFO
  or nothing) gives nothing, as its listing gives nothing;
- the files a submodule holds are listed (`tracked_with_submodules`) only
  for one checked out, from the git folder its folder's `.git` names, with
  the same checks, never by `git ls-files --recurse-submodules`, which
  opens whatever configuration and index that `.git` names;
- a submodule whose repository is one it lies in (a git folder linking
  back to the superproject's, or to a submodule's above it) gives nothing,
  and nesting stops at `MAX_DEPTH` levels below the repository handed;
- each git command runs once per repository: a repository reached by
  several gitlinks at one commit, or one pair of commits, is read once.

Whatever is passed over is said by a RuntimeWarning naming its path. The
git commands run are then bounded by the repositories, commits and pairs
of commits listed, and the rest of the work by the paths given. They all
share one deadline, the `timeout` handed from the listing's start: a
submodule whose git has not answered by then (its configuration may
include a FIFO, which git waits on for good) gives nothing, with the
warning the module's listing gives, and no git starts after it; the
repository handed not answering raises `subprocess.TimeoutExpired`.

What a submodule gives, below its path: moved from one commit to another,
both in its repository, the files that differ; added, or with a commit its
repository lacks (not fetched), every file of the commits it has; removed,
every file of the commit it had, when its repository has it, and of its
repository's index (what its folder held when last checked out, which is
what a listing of its files gave, whichever of its commits are known)."""

import os
import stat
import subprocess
import warnings

from holvek import git

__all__ = ["MAX_DEPTH", "changed_with_submodules", "tracked_with_submodules"]

# Submodules nested deeper than this below the repository handed are
# passed over.
MAX_DEPTH = 16

_GITLINK = b"160000"
_ABSENT_MODE = b"000000"
# The most of a `.git` or `commondir` file that is read: its first line
# names the folder.
_GIT_FILE_MAX_BYTES = 4096
_GIT_FILE_PREFIX = b"gitdir: "
# The most of an `objects/info/alternates` file that is read, and the most
# object folders followed through such files: past either, the objects
# count as borrowed from outside.
_ALTERNATES_MAX_BYTES = 65536
_ALTERNATES_MAX_FOLDERS = 16


class _Repository:
    """A repository git reads. `args` select it after `git -C <folder
    handed>`; `key` is its canonical git folder (what its index and the
    answers of git depend on; "top" for the repository handed), `identity`
    its canonical common folder (the repository itself), `git_dir` its git
    folder; `folder` its checked-out folder (None when it is read through
    its git folder alone); `prefix` the path of that folder below the top
    of the work tree, as `.gitmodules` names paths; `relative` whether its
    diffs give paths relative to that folder (the repository handed)."""

    __slots__ = ("args", "key", "identity", "git_dir", "folder", "prefix", "relative")

    def __init__(self, args, key, identity, git_dir, folder, prefix=b"", relative=False):
        self.args, self.key, self.identity, self.git_dir = tuple(args), key, identity, git_dir
        self.folder, self.prefix, self.relative = folder, prefix, relative


def changed_with_submodules(top, old, new, timeout):
    """The paths that differ between the commits `old` and `new` of the
    repository at the folder `top`, those below its submodules included,
    relative to `top`, in git's order, each once; within `timeout` seconds
    (None: `holvek.git.time_limit()`)."""
    return _Walk(top, timeout).changed(old, new)


def tracked_with_submodules(top, timeout):
    """The tracked files of the repository at the folder `top` (relative to
    it, in the index's order), each checked-out submodule's in place of its
    gitlink, as `git ls-files --recurse-submodules` lists them, but a
    submodule is read only when its git folder passes the same checks as in
    `changed_with_submodules` (passed over with a RuntimeWarning otherwise):
    the listing of a full build and the paths that changed then agree.
    Within `timeout` seconds, as there."""
    return _Walk(top, timeout).tracked()


def _normal_path(path):
    """Whether the path (bytes) is a normal relative path: no empty, `.`,
    `..` or `.git` component (in any letter case)."""
    return all(part not in (b"", b".", b"..") and part.lower() != b".git" for part in path.split(b"/"))


def _shown(path):
    return os.fsdecode(path)


def _canonical(path):
    return os.path.realpath(os.fsdecode(path))


def _inside(folder, root):
    return root == os.sep or folder == root or folder.startswith(root + os.sep)


def _first_line(path):
    """The first line of the regular file at `path` (never a FIFO or a
    device, which could block or never end), trailing blanks stripped, or
    None."""
    data = _read_bounded(path, _GIT_FILE_MAX_BYTES)
    return None if data is None else data.split(b"\n", 1)[0].rstrip()


def _git_file_target(path):
    """The folder a `gitdir:` file at `path` names, resolved against the
    file's folder; None when it names none."""
    first = _first_line(path)
    if first is None or not first.startswith(_GIT_FILE_PREFIX) or len(first) == len(_GIT_FILE_PREFIX):
        return None
    return os.path.join(os.path.dirname(path), os.fsdecode(first[len(_GIT_FILE_PREFIX):]))


def _inside_any(path, areas):
    return any(_inside(path, area) for area in areas)


def _waits(mode):
    """Whether a file of `mode` could keep git waiting, or reading, for
    good: a FIFO no one writes, a device."""
    return stat.S_ISFIFO(mode) or stat.S_ISCHR(mode) or stat.S_ISBLK(mode)


def _git_folder_fault(git_dir, common, areas):
    """Why git may read something of the repository whose canonical git
    folder is `git_dir` and common folder `common` (both inside `areas`)
    from outside `areas`: ("link", path) for a link in the git folder, the
    common folder or an object folder the alternates name (walked whole, a
    link to a folder inside `areas` walked too) that resolves outside or
    nowhere; ("borrows", path) for an alternates file naming a folder
    outside, or too many or too long to follow; ("unlisted", path) for a
    folder that cannot be listed; ("waits", path) for a FIFO or a device,
    or a link to one (git may open it, an `index` that is a FIFO, and wait
    for good). None when there is none. A `modules`
    folder directly in `git_dir` or `common` is not walked: nested
    submodules' repositories are checked when they are reached."""
    tops, seen = {git_dir, common}, set()

    def walk(start):
        pending = [start]
        while pending:
            folder = pending.pop()
            if folder in seen:
                continue
            seen.add(folder)
            try:
                with os.scandir(folder) as entries:
                    names = [entry.name for entry in entries]
            except OSError:
                return "unlisted", folder
            for name in names:
                if folder in tops and name == "modules":
                    continue
                path = os.path.join(folder, name)
                try:
                    mode = os.lstat(path).st_mode
                except OSError:  # gone meanwhile: git cannot read it either
                    continue
                if stat.S_ISLNK(mode):
                    try:
                        target = os.path.realpath(path, strict=True)
                    except OSError:
                        return "link", path
                    if not _inside_any(target, areas):
                        return "link", path
                    try:
                        mode = os.stat(target).st_mode
                    except OSError:  # gone meanwhile
                        continue
                    if _waits(mode):
                        return "waits", path
                    if stat.S_ISDIR(mode):
                        pending.append(target)
                elif stat.S_ISDIR(mode):
                    pending.append(path)
                elif _waits(mode):
                    return "waits", path
        return None

    for folder in (git_dir, common):
        fault = walk(folder)
        if fault:
            return fault
    # The object folders git borrows from, each walked before its own
    # alternates file is read.
    try:
        first = os.path.realpath(os.path.join(common, "objects"), strict=True)
    except OSError:  # no object folder: git reads none
        return None
    pending, followed = [first], set()
    while pending:
        objects = pending.pop()
        if objects in followed:
            continue
        followed.add(objects)
        path = os.path.join(objects, "info", "alternates")
        if len(followed) > _ALTERNATES_MAX_FOLDERS:
            return "borrows", path
        fault = walk(objects)
        if fault:
            return fault
        if not os.path.lexists(path):
            continue
        text = _read_bounded(path, _ALTERNATES_MAX_BYTES + 1)
        if text is None or len(text) > _ALTERNATES_MAX_BYTES:
            return "borrows", path
        for line in text.split(b"\n"):
            line = line.rstrip(b"\r")
            if not line or line.startswith(b"#"):
                continue
            if line.startswith(b'"'):  # git unquotes it: not followed here, so it counts as outside
                return "borrows", path
            named = os.path.join(os.fsencode(objects), line)
            if not os.path.lexists(named):  # names no folder git could read
                continue
            try:
                named = os.path.realpath(os.fsdecode(named), strict=True)
            except OSError:
                return "borrows", path
            if not _inside_any(named, areas):
                return "borrows", path
            pending.append(named)
    return None


def _late(shown):
    """The warning for the submodule `shown` whose git did not answer by
    the deadline: the module's listing gives the same sentence."""
    return f"the submodule {shown!r} did not answer within the time limit (HOLVEK_GIT_TIMEOUT_SECONDS): not read"


_FAULT_WARNINGS = {
    "borrows": "borrows objects from a folder outside the repository",
    "link": "has a link in its git folder that leads outside the repository",
    "unlisted": "has a folder in its git folder that cannot be listed",
    "waits": "has a FIFO or a device in its git folder",
}


def _read_bounded(path, max_bytes):
    """At most `max_bytes` of the regular file at `path` (never a FIFO or a
    device), or None."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError:
        return None
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            return None
        return os.read(fd, max_bytes)
    except OSError:
        return None
    finally:
        os.close(fd)


def _common_folder(git_dir, areas):
    """The canonical common folder of the canonical git folder `git_dir`:
    the one its `commondir` file names (a linked work tree's), else itself;
    None when `commondir` is a link that leads outside `areas` (it is not
    read)."""
    path = os.path.join(git_dir, "commondir")
    if not os.path.lexists(path):
        return git_dir
    real = _canonical(path)
    if not _inside_any(real, areas):
        return None
    named = _first_line(real)
    return _canonical(os.path.join(git_dir, os.fsdecode(named))) if named else git_dir


def _entries(out, id_field):
    """(mode, object id, path) of each entry of `git ls-tree -z` output
    (`id_field` 2: "<mode> <type> <id>") or `git ls-files -s -z` output
    (`id_field` 1: "<mode> <id> <stage>")."""
    for entry in out.split(b"\0"):
        head, _, path = entry.partition(b"\t")
        if path:
            fields = head.split(b" ")
            yield fields[0], fields[id_field], path



def _drain(listing):
    """The paths of `listing` and of the submodule listings it yields, each
    once, in git's order."""
    paths = {}
    # Listings still being read, innermost last: each yields paths, and
    # the listings of the submodules it meets.
    open_listings = [listing]
    while open_listings:
        item = next(open_listings[-1], None)
        if item is None:
            open_listings.pop()
        elif isinstance(item, bytes):
            paths.setdefault(item)
        else:
            open_listings.append(item)
    return [git._decode(p) for p in paths]

class _Walk:
    """One listing: the repository handed, the folders a git folder may lie
    in, and the answers of git so far, each command asked once."""

    def __init__(self, top, timeout):
        self.top, self.deadline = top, git._deadline(timeout)
        self.answers = {}  # (repository key, git arguments) -> output, or the error git gave
        self.names = {}  # (repository key, commit or b"") -> {path: submodule name}
        self.faults = {}  # canonical git folder -> what `_git_folder_fault` found in it
        # The repository handed; where its git folder is, and so the
        # folders a submodule's git folder may lie in, is asked of git at
        # the first submodule met (`_meet_top`).
        self.root = _Repository((), "top", None, None, top, relative=True)
        self.areas = None

    def _meet_top(self):
        if self.areas is not None:
            return
        out = git.run(self.top, "rev-parse", "--absolute-git-dir", "--git-common-dir", "--show-prefix",
                      timeout=git._left(self.deadline))
        git_dir, common, prefix = (out.split(b"\n") + [b"", b""])[:3]
        git_dir = _canonical(git_dir)
        common = _canonical(os.path.join(os.fsencode(self.top), common))
        # Where git keeps submodules' repositories, links not followed: a
        # `modules` that is a link out leads outside.
        modules = (os.path.join(git_dir, "modules"), os.path.join(common, "modules"))
        self.areas = tuple(dict.fromkeys((_canonical(self.top), *modules)))
        self.root.identity, self.root.git_dir, self.root.prefix = common, git_dir, prefix

    def changed(self, old, new):
        return _drain(self._diff(self.root, old, new, b"", 0, frozenset()))

    def tracked(self):
        """See `tracked_with_submodules`."""
        out = git.run(self.top, "ls-files", "-s", "-z", "--cached", timeout=git._left(self.deadline))
        return _drain(self._listing(self.root, out, b"", 0, frozenset()))

    def _listing(self, repository, out, prefix, depth, chain):
        """The files of `out`, the index of `repository`, and the listings
        of the checked-out submodules among them."""
        for mode, _object_id, path in _entries(out, 1):
            if mode != _GITLINK:
                yield prefix + path
                continue
            listing = self._checked_out_listing(repository, path, prefix + path, depth, chain)
            if listing is not None:
                yield listing

    def _checked_out_listing(self, repository, path, shown_path, depth, chain):
        """The listing of the checked-out submodule at `path` of
        `repository`, its index read now; None when it lists nothing (said
        by a warning when its index cannot be read or git did not answer in
        time)."""
        shown = _shown(shown_path)
        try:
            inner = self._checked_out(repository, path, shown, depth, chain)
            if inner is None:
                return None
            work_tree = "--work-tree=" + os.path.abspath(inner.folder)
            try:
                out = git.run(inner.folder, inner.args[0], work_tree, "ls-files", "-s", "-z", "--cached",
                              timeout=git._left(self.deadline))
            except subprocess.CalledProcessError:
                warnings.warn(f"the index of the submodule {shown!r} could not be read: its files are not listed",
                              RuntimeWarning)
                return None
        except subprocess.TimeoutExpired:
            warnings.warn(_late(shown), RuntimeWarning)
            return None
        return self._listing(inner, out, shown_path + b"/", depth + 1, chain | {inner.identity})

    def _checked_out(self, repository, path, shown, depth, chain):
        """The repository of the checked-out submodule at `path` of
        `repository` (named `shown` in warnings), or None: not checked out,
        or passed over (said by a warning) as `_submodule` passes it over."""
        if not _normal_path(path):
            warnings.warn(f"the gitlink {shown!r} is not a normal relative path: passed over", RuntimeWarning)
            return None
        if depth >= MAX_DEPTH:
            warnings.warn(f"the submodule {shown!r} is nested more than {MAX_DEPTH} levels deep: passed over",
                          RuntimeWarning)
            return None
        self._meet_top()
        folder = os.path.join(repository.folder, os.fsdecode(path))
        git_dir = self._git_folder_of(folder, shown)
        inner = None if git_dir is None else self._repository(git_dir, folder, shown)
        if inner is None or not self._readable(inner, chain, shown):
            return None
        return inner

    def _git(self, repository, *args):
        """The output of `git <args>` in `repository`, asked of git once."""
        key = (repository.key, args)
        if key not in self.answers:
            try:
                self.answers[key] = git.run(self.top, *repository.args, *args, timeout=git._left(self.deadline))
            except subprocess.CalledProcessError as exc:
                self.answers[key] = exc
        answer = self.answers[key]
        if isinstance(answer, subprocess.CalledProcessError):
            raise answer
        return answer

    # A listing's git runs when the listing is made (`_diff`, `_tree`,
    # `_index`), its entries are read as it is drained: a submodule whose
    # git does not answer in time gives nothing at all (`_submodule`).

    def _diff(self, repository, old, new, prefix, depth, chain):
        """What differs between the commits `old` and `new` of
        `repository`, and the listings of the submodules among it."""
        relative = ("--relative",) if repository.relative else ()
        out = self._git(repository, "diff-tree", "-r", "--raw", *relative, "--no-ext-diff", "--no-textconv",
                        "--ignore-submodules=none", "-z", "--end-of-options", old, new, "--")
        return self._diff_entries(repository, out, old, new, prefix, depth, chain)

    def _diff_entries(self, repository, out, old, new, prefix, depth, chain):
        for parts, named in git.diff_entries(out):
            if len(parts) != 5 or _GITLINK not in parts[:2]:
                for path in named:
                    yield prefix + path
                continue
            path = named[-1]
            if _ABSENT_MODE not in parts[:2] and parts[0] != parts[1]:
                yield prefix + path  # a file on the other side
            old_id = parts[2] if parts[0] == _GITLINK else None
            new_id = parts[3] if parts[1] == _GITLINK else None
            yield from self._submodule(repository, path, (new, old), old_id, new_id, prefix, depth, chain)

    def _tree(self, repository, commit, prefix, depth, chain):
        """Every file of `commit`, those of its submodules included."""
        out = self._git(repository, "ls-tree", "-r", "-z", "--full-tree", "--end-of-options", commit)
        return self._files(repository, _entries(out, 2), (commit,), False, prefix, depth, chain)

    def _index(self, repository, prefix, depth, chain):
        """Every file of the index of a removed submodule's repository, its
        own submodules' included (removed with it)."""
        try:
            out = self._git(repository, "ls-files", "-s", "-z")
        except subprocess.CalledProcessError:
            warnings.warn(f"the index of the submodule at {_shown(prefix[:-1])!r} could not be read: the files "
                          "it held are not listed", RuntimeWarning)
            return iter(())
        return self._files(repository, _entries(out, 1), (b"",), True, prefix, depth, chain)

    def _files(self, repository, entries, specs, removed, prefix, depth, chain):
        """The files of `entries`, and the listings of the submodules among
        them, added ones (removed ones with `removed`)."""
        for mode, object_id, path in entries:
            if mode != _GITLINK:
                yield prefix + path
                continue
            old_id, new_id = (object_id, None) if removed else (None, object_id)
            yield from self._submodule(repository, path, specs, old_id, new_id, prefix, depth, chain)

    def _submodule(self, repository, path, specs, old_id, new_id, prefix, depth, chain):
        """The listings of the submodule at `path` of `repository` (its
        `.gitmodules` read at `specs`: commits, or b"" for the index),
        between its commits `old_id` and `new_id` (None: absent on that
        side)."""
        shown = _shown(prefix + path)
        if not _normal_path(path):
            warnings.warn(f"the gitlink {shown!r} is not a normal relative path: passed over", RuntimeWarning)
            return
        if depth >= MAX_DEPTH:
            warnings.warn(f"the submodule {shown!r} is nested more than {MAX_DEPTH} levels deep: passed over",
                          RuntimeWarning)
            return
        try:
            self._meet_top()
            inner = self._locate(repository, path, specs, shown, new_id is not None)
            if inner is None or not self._readable(inner, chain, shown):
                return
            known = [c.decode() for c in (old_id, new_id) if c is not None and self._has_commit(inner, c)]
            below = (prefix + path + b"/", depth + 1, chain | {inner.identity})
            if old_id is not None and new_id is not None and len(known) == 2:
                listings = [self._diff(inner, known[0], known[1], *below)]
            else:
                listings = [self._tree(inner, commit, *below) for commit in known]
                if new_id is None:
                    listings.append(self._index(inner, *below))
        except subprocess.TimeoutExpired:
            warnings.warn(_late(shown), RuntimeWarning)
            return
        yield from listings

    def _has_commit(self, repository, commit):
        try:
            self._git(repository, "cat-file", "-e", "--end-of-options", commit.decode() + "^{commit}")
        except subprocess.CalledProcessError:
            return False
        return True

    def _locate(self, repository, path, specs, shown, present):
        """Where the submodule at `path` of `repository` is read: the git
        folder its checked-out folder's `.git` names, else its repository
        in the git folder of `repository` under the name `.gitmodules`
        gives it at one of `specs`; None when neither is there, or one
        leads outside (said by a warning). A submodule `present` at the
        newer commit whose folder holds a `.git` is read from what that
        names or not at all, as the listing of its files reads it."""
        if repository.folder is not None:
            folder = os.path.join(repository.folder, os.fsdecode(path))
            git_dir = self._git_folder_of(folder, shown)
            if git_dir is not None:
                found = self._repository(git_dir, folder, shown)
                if found is not None:
                    return found
            if present and os.path.lexists(os.path.join(folder, ".git")):
                return None
        for spec in specs:
            name = self._names(repository, spec).get(repository.prefix + path)
            if name is not None:
                modules = os.path.join(repository.git_dir, "modules", os.fsdecode(name))
                if os.path.isdir(modules):
                    return self._repository(modules, None, shown)
        return None

    def _repository(self, git_dir, folder, shown):
        """The repository of the git folder `git_dir`, or None (with a
        warning) when it or its common folder lies outside the folders
        handed, or it is no folder."""
        git_dir = _canonical(git_dir)
        if not os.path.isdir(git_dir):
            return None
        identity = _common_folder(git_dir, self.areas) if _inside_any(git_dir, self.areas) else None
        if identity is None or not _inside_any(identity, self.areas):
            self._outside(shown, git_dir)
            return None
        # Its configured work tree may be gone with its folder, and git
        # refuses to start without it: the git folder stands in (no command
        # run here reads a work tree).
        return _Repository(("--git-dir=" + git_dir, "--work-tree=" + git_dir), git_dir, identity, git_dir, folder)

    def _outside(self, shown, path):
        warnings.warn(f"the submodule {shown!r} leads to a git folder outside the repository ({path}): not read",
                      RuntimeWarning)

    def _readable(self, inner, chain, shown):
        """Whether the submodule `shown`, whose repository is `inner`, may
        be read: it is no repository it lies in, and nothing git reads of
        it leads outside (`_git_folder_fault`); a warning says why not."""
        if inner.identity in chain or inner.identity == self.root.identity:
            warnings.warn(f"the submodule {shown!r} is read from a repository it lies in: passed over",
                          RuntimeWarning)
            return False
        if inner.git_dir not in self.faults:  # walked once, however many gitlinks reach it
            self.faults[inner.git_dir] = _git_folder_fault(inner.git_dir, inner.identity, self.areas)
        fault = self.faults[inner.git_dir]
        if fault is not None:
            kind, path = fault
            warnings.warn(f"the submodule {shown!r} {_FAULT_WARNINGS[kind]} ({path}): not read", RuntimeWarning)
            return False
        return True

    def _git_folder_of(self, folder, shown):
        """The git folder the `.git` of the checked-out `folder` names (a
        folder, a link or a `gitdir:` file, read only when it resolves
        inside the areas), or None: with a warning when it leads out or
        names no folder (a link to nothing, a FIFO, a file naming a FIFO
        or nothing), the module's listing giving the same."""
        dot_git = os.path.join(folder, ".git")
        if not os.path.lexists(dot_git):
            return None
        real = os.path.realpath(dot_git)
        if os.path.exists(real) and not _inside_any(real, self.areas):
            self._outside(shown, real)
            return None
        git_dir = real if os.path.isdir(real) else _git_file_target(real) if os.path.exists(real) else None
        if git_dir is None or not os.path.isdir(git_dir):
            warnings.warn(f"the submodule {shown!r} has a .git that names no git folder: not read", RuntimeWarning)
            return None
        return git_dir

    def _names(self, repository, spec):
        """The submodule names that `.gitmodules` of `spec` (a commit, or
        b"" for the index) gives, by path; a name that could lead out of
        the git folder counts as none."""
        spec = spec.decode() if isinstance(spec, bytes) else spec
        if (repository.key, spec) in self.names:
            return self.names[repository.key, spec]
        names = self.names[repository.key, spec] = {}
        try:
            out = self._git(repository, "config", "-z", "--blob", spec + ":.gitmodules", "--get-regexp",
                            r"^submodule\..*\.path$")
        except subprocess.CalledProcessError:
            return names
        for entry in out.split(b"\0"):
            key, _, value = entry.partition(b"\n")
            name = key[len(b"submodule."):-len(b".path")]
            if value and name and _normal_path(name):
                names.setdefault(value, name)
        return names
