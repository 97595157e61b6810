#!/usr/bin/env bash
# Prints the CPython 3.13 interpreter the module is built for, found through
# pyenv; never falls back to another version.
set -euo pipefail
version=${HOLVEK_PYTHON_VERSION:-3.13.0}
if command -v pyenv >/dev/null 2>&1; then
  prefix=$(pyenv prefix "$version" 2>/dev/null || true)
  if [ -n "$prefix" ] && [ -x "$prefix/bin/python3" ]; then echo "$prefix/bin/python3"; exit 0; fi
fi
root=${PYENV_ROOT:-$HOME/.pyenv}
if [ -x "$root/versions/$version/bin/python3" ]; then echo "$root/versions/$version/bin/python3"; exit 0; fi
echo "python $version not found through pyenv" >&2
exit 1
