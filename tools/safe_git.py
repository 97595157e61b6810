"""The one way the project's Python tools, benchmarks and tests run git on
a repository they were given.

A repository is outside input: its configuration must not make git start
another program. The options below switch off every helper that reading
commands would start (the file-system monitor, a pager, hooks) and are
given on the command line, which overrides every configuration file; the
same list is placed before every git command of the module itself
(src/parser/discovery_git.cpp). Diffs add `--no-ext-diff` and
`--no-textconv` (no external diff driver, no text conversion program) and
compare trees with the working tree through `git diff-index`, which does
not refresh the index and so never runs a clean filter on a file.
"""

import subprocess

SAFE_GIT_OPTIONS = (
    "--no-pager",
    "-c", "core.fsmonitor=false",
    "-c", "core.hooksPath=/dev/null",
    "-c", "core.pager=cat",
    "-c", "core.untrackedCache=false",
)

SAFE_DIFF_OPTIONS = ("--no-ext-diff", "--no-textconv")


def git_argv(repo, *args):
    """The argument vector that runs `git <args>` in `repo` safely."""
    return ["git", "-C", str(repo), *SAFE_GIT_OPTIONS, *args]


def changed_files(repo, base, timeout=60):
    """Paths (relative to `repo`, as git prints them) that differ between
    the commit `base` and the working tree; raises CalledProcessError or
    TimeoutExpired when git fails."""
    out = subprocess.run(git_argv(repo, "diff-index", "--name-only", "--relative", *SAFE_DIFF_OPTIONS,
                                  "-z", base, "--"),
                         capture_output=True, stdin=subprocess.DEVNULL, timeout=timeout, check=True)
    return [p.decode("utf-8", "replace") for p in out.stdout.split(b"\0") if p]
