"""holvek: code-graph indexing and change review.

The native module ``holvek._core`` does the work; this package holds the
caller-side types it builds its results from.

Importing the package loads ``holvek._core`` at once. The module ships its
own SQLite under the system library's name; loaded first, it is also the
library that Python's ``sqlite3`` module binds to, so the store and any
``sqlite3`` connection of the process share one SQLite (and one table of
file locks). Import ``holvek`` before ``sqlite3``.
"""

import sys as _sys


def _interpreter_problem(built_for, implementation, version_info, executable):
    """Why this interpreter cannot load a module built for CPython
    `built_for` ("3.13"), or None when it can."""
    running = f"{version_info[0]}.{version_info[1]}"
    if implementation == "cpython" and running == built_for:
        return None
    full = ".".join(str(part) for part in version_info[:3])
    name = "CPython" if implementation == "cpython" else implementation
    return (f"holvek._core was built for CPython {built_for}, but this is {name} {full} ({executable}): "
            f"run the interpreter that tools/python-path.sh prints, for example "
            f"PYTHONPATH=build/python $(tools/python-path.sh)")


def _check_interpreter():
    # A module built for another version would fail to load with a message
    # about a circular import: say what is wrong instead.
    from holvek._python_build import PYTHON_VERSION

    problem = _interpreter_problem(PYTHON_VERSION, _sys.implementation.name, _sys.version_info,
                                   _sys.executable)
    if problem:
        raise ImportError(problem)


def _check_sqlite_import_order():
    # When sqlite3 came first, the process already runs the library it
    # loaded and the module would be bound to it. An old one would fail
    # while loading the module with an unhelpful missing-symbol message:
    # say what happened instead.
    loaded = _sys.modules.get("_sqlite3")
    if loaded is None:
        return
    from holvek._sqlite_build import SQLITE_VERSION

    running = tuple(int(part) for part in loaded.sqlite_version.split("."))
    if running < (3, 46, 0):
        raise ImportError(
            "holvek._core needs SQLite 3.46.0 or later with FTS5 and JSON and ships SQLite "
            f"{SQLITE_VERSION}, but this process already runs SQLite {loaded.sqlite_version}, which is "
            "older than 3.46.0 (another module, usually sqlite3, loaded it first): import holvek "
            "before sqlite3 so that both use the SQLite that holvek ships")


# The setting that gives the C library's reserve of static thread-local
# storage more room (512 bytes by default), named when the reserve was spent.
_STATIC_TLS_TUNABLE = "GLIBC_TUNABLES=glibc.rtld.optional_static_tls=4096"


def _load_core():
    # The module and a library it loads keep their thread-local data in the
    # room glibc reserves for it when a process starts; libraries loaded
    # before may have taken it, and the loader then refuses the module
    # with a message that does not say what to do.
    try:
        from holvek import _core
    except ImportError as error:
        if "cannot allocate memory in static TLS block" not in str(error):
            raise
        raise ImportError(f"{error}: libraries loaded before holvek._core took the C library's reserve of static "
                          f"thread-local storage; start Python with more of it, {_STATIC_TLS_TUNABLE} (joined "
                          "with ':' to any tunables GLIBC_TUNABLES holds already)") from error
    return _core


_check_interpreter()
_check_sqlite_import_order()
_core = _load_core()
