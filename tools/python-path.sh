#!/usr/bin/env bash
# Prints the CPython 3.13 interpreter the module is built for, found through
# pyenv; never falls back to another version. HOLVEK_PYTHON_VERSION picks
# another 3.13 release ("3.13.5"); any other version is refused with a
# message and exit status 1, before a build could start with it.
set -euo pipefail
version=${HOLVEK_PYTHON_VERSION:-3.13.0}
if ! [[ $version =~ ^3\.13(\.[0-9]+)?$ ]]; then
  echo "HOLVEK_PYTHON_VERSION=$version: the module is built for CPython 3.13 only;" \
       "give a 3.13 release that pyenv holds (such as 3.13.0) or leave it unset" >&2
  exit 1
fi
python=
if command -v pyenv >/dev/null 2>&1; then
  prefix=$(pyenv prefix "$version" 2>/dev/null || true)
  if [ -n "$prefix" ] && [ -x "$prefix/bin/python3" ]; then python=$prefix/bin/python3; fi
fi
root=${PYENV_ROOT:-$HOME/.pyenv}
if [ -z "$python" ] && [ -x "$root/versions/$version/bin/python3" ]; then python=$root/versions/$version/bin/python3; fi
if [ -z "$python" ]; then
  echo "python $version not found through pyenv (pyenv install $version)" >&2
  exit 1
fi
# A pyenv name may point anywhere: the interpreter itself must say 3.13.
actual=$("$python" -c 'import sys; print("%d.%d" % sys.version_info[:2])' 2>/dev/null || true)
if [ "$actual" != "3.13" ]; then
  echo "$python is Python ${actual:-of an unknown version}, not 3.13: the module is built for CPython 3.13 only" >&2
  exit 1
fi
echo "$python"
