"""tools/python-path.sh, the one place the build and the tools take their
interpreter from: it prints a CPython 3.13 interpreter or refuses, with a
message of its own, and `make` never starts CMake without one."""

import os
import shutil
import subprocess
import unittest

from helpers import HANG_GUARD_SECONDS, TempDirTestCase

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SCRIPT = os.path.join(ROOT, "tools", "python-path.sh")
needs_make = unittest.skipIf(shutil.which("make") is None, "make is not installed")


def python_path(**env):
    done = subprocess.run([SCRIPT], capture_output=True, text=True, timeout=HANG_GUARD_SECONDS,
                          env=dict(os.environ, **env))
    return done.returncode, done.stdout, done.stderr


def without_version(env):
    return {k: v for k, v in env.items() if k != "HOLVEK_PYTHON_VERSION"}


class PythonPathTest(TempDirTestCase):
    def test_the_default_is_an_interpreter_of_3_13(self):
        env = without_version(os.environ)
        done = subprocess.run([SCRIPT], capture_output=True, text=True, timeout=HANG_GUARD_SECONDS, env=env)
        self.assertEqual(done.returncode, 0, done.stderr)
        version = subprocess.run([done.stdout.strip(), "-c", "import sys; print(sys.version_info[:2])"],
                                 capture_output=True, text=True, timeout=HANG_GUARD_SECONDS)
        self.assertEqual(version.stdout.strip(), "(3, 13)")

    def test_other_versions_are_refused_with_a_message(self):
        # A pyenv folder whose "3.13.7" is another Python under that name.
        fake_root = self.path("pyenv")
        fake = os.path.join(fake_root, "versions", "3.13.7", "bin", "python3")
        os.makedirs(os.path.dirname(fake))
        with open(fake, "w") as f:
            f.write("#!/bin/sh\necho 3.12\n")
        os.chmod(fake, 0o755)
        cases = [
            # (HOLVEK_PYTHON_VERSION, extra environment, what stderr says)
            ("3.12", {}, "HOLVEK_PYTHON_VERSION=3.12: the module is built for CPython 3.13 only"),
            ("3.12.1", {}, "built for CPython 3.13 only"),
            ("3.130", {}, "built for CPython 3.13 only"),
            ("3.13.0 3.12", {}, "built for CPython 3.13 only"),
            ("3.13.99", {}, "python 3.13.99 not found through pyenv"),
            ("3.13.7", {"PYENV_ROOT": fake_root, "PATH": "/usr/bin:/bin"}, "is Python 3.12, not 3.13"),
        ]
        for version, env, said in cases:
            with self.subTest(version=version):
                status, out, err = python_path(HOLVEK_PYTHON_VERSION=version, **env)
                self.assertEqual((status, out), (1, ""))
                self.assertIn(said, err)

    @needs_make
    def test_make_stops_before_cmake_without_a_3_13_interpreter(self):
        build = self.path("build")
        done = subprocess.run(["make", "-s", "-C", ROOT, "-o", "setup", "configure", f"BUILD={build}"],
                              capture_output=True, text=True, timeout=HANG_GUARD_SECONDS,
                              env=dict(os.environ, HOLVEK_PYTHON_VERSION="3.12"))
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("built for CPython 3.13 only", done.stderr)
        self.assertNotIn("CMake", done.stdout + done.stderr)
        self.assertFalse(os.path.exists(build), "CMake ran")


if __name__ == "__main__":
    unittest.main()
