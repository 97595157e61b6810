"""The one way the project's Python tools, benchmarks and tests run git on
a repository they were given: the package's `holvek.git`, under the name
the tools have always imported. What it guards against (the repository's
own `git` on PATH, programs the repository's configuration would start,
filter drivers, the fetch a partial clone makes for an object it lacks,
the caller's variables naming another repository, a copied repository
whose index cannot be trusted by its time stamps) is described there.

Needs the built package on the path (PYTHONPATH=build/python), as every
tool that indexes does."""

from holvek.git import (  # noqa: F401  (re-exported)
    FILTER_VARIABLES,
    SAFE_DIFF_OPTIONS,
    SAFE_GIT_OPTIONS,
    changed_files,
    changed_paths,
    filters_switched_off,
    git_argv,
    git_program,
    run,
)
