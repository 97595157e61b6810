"""How the options a user gives `make` reach the build: warnings are errors
in `make test` only, a CMake option or compiler flag given to make reaches
CMake, an optimization flag the caller gives wins over the build type's,
and the GCC-only warning flags are given to GCC alone."""

import json
import os
import shutil
import subprocess
import unittest

from helpers import HANG_GUARD_SECONDS, TempDirTestCase

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
# Variables of the caller's environment that would change what make hands CMake.
MAKE_VARIABLES = ("CXXFLAGS", "CFLAGS", "WERROR", "CMAKE_ARGS", "BUILD")


def configure_command(*make_args):
    """The CMake configure command `make -n` prints for the arguments."""
    env = {k: v for k, v in os.environ.items() if k not in MAKE_VARIABLES and k != "MAKEFLAGS"}
    done = subprocess.run(["make", "-n", "-C", ROOT, *make_args], capture_output=True, text=True, env=env,
                          timeout=HANG_GUARD_SECONDS)
    if done.returncode != 0:
        raise AssertionError(done.stderr)
    lines = done.stdout.replace("\\\n", " ").splitlines()
    return " ".join(next(line for line in lines if "cmake -S" in line).split())


# (make arguments, what the configure command holds, what it does not)
CASES = [
    (["build"], [], ["-DHOLVEK_WERROR"]),
    (["test"], ["-DHOLVEK_WERROR=ON"], []),
    (["test", "WERROR=OFF"], ["-DHOLVEK_WERROR=OFF"], ["-DHOLVEK_WERROR=ON"]),
    (["build", "WERROR=ON"], ["-DHOLVEK_WERROR=ON"], []),
    (["build", "CXXFLAGS=-O3"], ['-DCMAKE_CXX_FLAGS="-O3"'], ["-DCMAKE_C_FLAGS"]),
    (["build", "CMAKE_ARGS=-DCMAKE_BUILD_TYPE=Release"], ["-DCMAKE_BUILD_TYPE=Release"], []),
]


class MakeOptionsTest(unittest.TestCase):
    def test_what_make_hands_cmake(self):
        for args, present, absent in CASES:
            with self.subTest(args=args):
                command = configure_command(*args)
                for text in present:
                    self.assertIn(text, command)
                for text in absent:
                    self.assertNotIn(text, command)


def deps_dir():
    done = subprocess.run([os.path.join(ROOT, "tools", "deps-dir.sh"), "native"], capture_output=True, text=True,
                          timeout=HANG_GUARD_SECONDS)
    return done.stdout.strip()


def python_path():
    done = subprocess.run([os.path.join(ROOT, "tools", "python-path.sh")], capture_output=True, text=True,
                          timeout=HANG_GUARD_SECONDS)
    return done.stdout.strip()


@unittest.skipUnless(os.path.exists(os.path.join(deps_dir(), "holvek-deps.cmake")), "the libraries are not built")
class CompilerFlagsTest(TempDirTestCase):
    """Configures a scratch build folder and reads the compile command of
    one of our own sources."""

    configured = {}

    def compile_command(self, *cmake_args):
        if cmake_args in self.configured:
            return self.configured[cmake_args]
        build = self.path(f"build-{len(self.configured)}")
        env = {k: v for k, v in os.environ.items() if k not in ("CXXFLAGS", "CFLAGS", "CXX", "CC")}
        done = subprocess.run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja", f"-DHOLVEK_DEPS={deps_dir()}",
                               f"-DPython_EXECUTABLE={python_path()}", "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON",
                               *cmake_args], capture_output=True, text=True, env=env, timeout=HANG_GUARD_SECONDS)
        self.assertEqual(done.returncode, 0, done.stderr[-3000:])
        with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
            commands = json.load(f)
        command = next(c["command"] for c in commands if c["file"].endswith("src/core/sha256.cpp")).split()
        self.configured[cmake_args] = command
        return command

    def test_the_callers_optimization_wins_over_the_build_types(self):
        for build_type in ("RelWithDebInfo", "Release"):
            with self.subTest(build_type=build_type):
                flags = [f for f in self.compile_command("-DCMAKE_CXX_FLAGS=-O3", f"-DCMAKE_BUILD_TYPE={build_type}")
                         if f.startswith("-O")]
                self.assertEqual(flags, ["-O3"])

    def test_warnings_are_errors_only_when_asked(self):
        self.assertNotIn("-Werror", self.compile_command())
        self.assertIn("-Werror", self.compile_command("-DHOLVEK_WERROR=ON"))

    @unittest.skipUnless(shutil.which("clang++"), "clang++ is not installed")
    def test_gcc_only_flags_reach_gcc_alone(self):
        self.assertIn("-Wno-maybe-uninitialized", self.compile_command())
        clang = self.compile_command("-DCMAKE_CXX_COMPILER=clang++", "-DCMAKE_C_COMPILER=clang")
        self.assertEqual([f for f in clang if f.startswith("-Wno-")], [])


if __name__ == "__main__":
    unittest.main()
