"""The one way the project's Python tools, benchmarks and tests run git on
a repository they were given.

A repository is outside input: its configuration must not make git start
another program. The options below switch off every helper that reading
commands would start (the file-system monitor, a pager, hooks) and are
given on the command line, which overrides every configuration file; the
same list is placed before every git command of the module itself
(src/parser/discovery_git.cpp).

A diff against the working tree may read a file whose index entry cannot
be trusted by its time stamp, and git then runs the file's clean filter
(named by .gitattributes, defined in the configuration under any name).
`changed_files` therefore empties every filter driver the configuration
defines (through GIT_CONFIG_COUNT, so that no name can break the option
syntax), compares with `git diff-index` (which never refreshes the index)
and adds `--no-ext-diff`, `--no-textconv` and `--ignore-submodules` (no
external diff driver, no text conversion program, no git run inside a
submodule with that submodule's own configuration).

The program itself is looked up in the absolute entries of PATH only: a
relative entry ("node_modules/.bin", ".", an empty one) names a folder of
whatever directory git is started in, which may be the repository, and
the repository's own "git" must never run.
"""

import errno
import os
import subprocess

SAFE_GIT_OPTIONS = (
    "--no-pager",
    "-c", "core.fsmonitor=false",
    "-c", "core.hooksPath=/dev/null",
    "-c", "core.pager=cat",
    "-c", "core.untrackedCache=false",
)

SAFE_DIFF_OPTIONS = ("--no-ext-diff", "--no-textconv", "--ignore-submodules")

FILTER_VARIABLES = (("clean", ""), ("smudge", ""), ("process", ""), ("required", "false"))


def git_program():
    """The absolute path of the first executable `git` in an absolute entry
    of PATH (the default search path when PATH is unset), or None."""
    for entry in os.get_exec_path():
        if not os.path.isabs(entry):
            continue
        program = os.path.join(entry, "git")
        if os.path.isfile(program) and os.access(program, os.X_OK):
            return program
    return None


def git_argv(repo, *args):
    """The argument vector that runs `git <args>` in `repo` safely. Raises
    FileNotFoundError when no absolute PATH entry holds git."""
    program = git_program()
    if program is None:
        raise FileNotFoundError(errno.ENOENT, "no git program in the absolute entries of PATH", "git")
    return [program, "-C", str(repo), *SAFE_GIT_OPTIONS, *args]


def run(repo, *args, env=None, timeout=60):
    """Runs `git <args>` safely in `repo` (standard input empty); its
    standard output as bytes. Raises CalledProcessError or TimeoutExpired."""
    return subprocess.run(git_argv(repo, *args), capture_output=True, stdin=subprocess.DEVNULL, timeout=timeout,
                          check=True, env=env).stdout


def filters_switched_off(repo, timeout=60):
    """An environment in which every filter driver that the configuration
    of `repo` defines has no program and is not required."""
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


def changed_files(repo, base, timeout=60):
    """Paths (relative to `repo`, as git prints them) that differ between
    the commit `base` and the working tree; raises CalledProcessError or
    TimeoutExpired when git fails."""
    out = run(repo, "diff-index", "--name-only", "--relative", *SAFE_DIFF_OPTIONS, "-z", base, "--",
              env=filters_switched_off(repo, timeout), timeout=timeout)
    return [p.decode("utf-8", "replace") for p in out.split(b"\0") if p]
