"""A HOLVEK_PARSE_* variable set to a value that cannot be used is reported
as a RuntimeWarning naming the variable, its value and the value used
instead, by every call that reads it; the call then goes on with that
value. A usable or empty value says nothing."""

import json
import os
import unittest
import warnings
from unittest import mock

import holvek._core as core
from helpers import TempDirTestCase, sql_rows

SOURCE = b"def f():\n    return 1\n"

# variable: (unusable values, what it must hold, the value used instead)
UNUSABLE = {
    "HOLVEK_PARSE_MAX_MEMORY_BYTES": (["2GiB", "2e9", "abc", "-1", "0", "18446744073709551616", " 5", "1.5", "+5"],
                                      "a positive whole number of bytes", "1073741824"),
    "HOLVEK_PARSE_MAX_BYTES": (["16MiB", "1e6", "-1", "0", "99999999999999999999", "0x10"],
                               "a positive whole number of bytes", "16777216"),
    "HOLVEK_PARSE_TIMEOUT_SECONDS": (["abc", "0", "-1", "nan", "inf", "1e3", "86401", "60s", "1,5"],
                                     "a positive decimal number of seconds up to 86400", "60"),
}
USABLE = {"HOLVEK_PARSE_MAX_MEMORY_BYTES": "2147483648", "HOLVEK_PARSE_MAX_BYTES": "100",
          "HOLVEK_PARSE_TIMEOUT_SECONDS": "0.5", "HOLVEK_PARSE_THREADS": "3"}


def clean_env(**values):
    env = {k: v for k, v in os.environ.items() if not k.startswith("HOLVEK_PARSE_")}
    env.update(values)
    return env


class UnusableSettingsTest(TempDirTestCase):
    def setUp(self):
        super().setUp()
        self.root = self.write_tree("repo", {"a.py": SOURCE})

    def calls(self):
        """Each reader of the limits, with what it gave."""
        def single():
            return json.loads(core.parse_rust_owned_file_compact_json("a.py", SOURCE))

        def listed():
            return json.loads(core.parse_rust_owned_files_compact_json(self.root, ["a.py"]))["errors"]

        def stored():
            store = core.GraphStore(self.path("graph.db"))
            try:
                return store.store_rust_owned_files(self.root, ["a.py"])[2]
            finally:
                store.close()

        return {"single": single, "listed": listed, "stored": stored}

    def warned(self, env, call):
        with mock.patch.dict(os.environ, env, clear=True), warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            result = call()
        return result, [str(w.message) for w in caught if issubclass(w.category, RuntimeWarning)]

    def test_each_unusable_limit_is_reported_and_the_default_used(self):
        for variable, (values, expected, used) in UNUSABLE.items():
            for value in values:
                for name, call in self.calls().items():
                    with self.subTest(variable=variable, value=value, call=name):
                        result, messages = self.warned(clean_env(**{variable: value}), call)
                        self.assertEqual(messages, [f"{variable} is '{value}', not {expected}: using {used}"])
                        # The default lets the small file be parsed in full.
                        if name == "single":
                            self.assertEqual(len(result[0]), 2)
                        else:
                            self.assertEqual(result, [])

    def test_an_unusable_thread_count_is_reported_with_the_count_used_and_its_cap(self):
        expected = "a positive whole number up to 64"
        for value in ["0", "-2", "abc", "2.5", "8 ", "1e2"]:
            with self.subTest(value=value):
                _, messages = self.warned(clean_env(HOLVEK_PARSE_THREADS=value), self.calls()["listed"])
                self.assertEqual(len(messages), 1, messages)
                prefix = f"HOLVEK_PARSE_THREADS is '{value}', not {expected}: using "
                self.assertTrue(messages[0].startswith(prefix), messages[0])
                self.assertRegex(messages[0][len(prefix):], r"^\d+(, capped at 16 by the parse memory budget "
                                 r"\(one thread per 64 MiB of HOLVEK_PARSE_MAX_MEMORY_BYTES\))?$")
        # Above the bound the bound is used; when the memory budget allows
        # fewer threads, the message names the count it allows.
        capped = (", capped at {} by the parse memory budget (one thread per 64 MiB of "
                  "HOLVEK_PARSE_MAX_MEMORY_BYTES)")
        for budget, said in [("", capped.format(16)), ("268435456", capped.format(4)), ("8589934592", "")]:
            for name in ("stored", "listed"):
                with self.subTest(budget=budget, call=name):
                    env = clean_env(HOLVEK_PARSE_THREADS="100", HOLVEK_PARSE_MAX_MEMORY_BYTES=budget)
                    _, messages = self.warned(env, self.calls()[name])
                    self.assertEqual(messages, [f"HOLVEK_PARSE_THREADS is '100', not {expected}: using 64{said}"])

    def test_usable_and_empty_values_say_nothing(self):
        for env in (USABLE, {k: "" for k in USABLE}):
            for name, call in self.calls().items():
                with self.subTest(env=env, call=name):
                    self.assertEqual(self.warned(clean_env(**env), call)[1], [])

    def test_a_long_or_undecodable_value_is_shown_cut_and_replaced(self):
        env = clean_env()
        env["HOLVEK_PARSE_MAX_BYTES"] = "9" * 30 + "x" * 1000
        _, messages = self.warned(env, self.calls()["single"])
        self.assertEqual(messages, ["HOLVEK_PARSE_MAX_BYTES is '" + "9" * 30 + "x" * 34 + "...', not a positive "
                                    "whole number of bytes: using 16777216"])
        with mock.patch.dict(os.environ, clean_env(), clear=True), warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            os.environb[b"HOLVEK_PARSE_TIMEOUT_SECONDS"] = b"\xff1"
            core.parse_rust_owned_file_compact_json("a.py", SOURCE)
        self.assertEqual([str(w.message) for w in caught],
                         ["HOLVEK_PARSE_TIMEOUT_SECONDS is '\ufffd1', not a positive decimal number of seconds "
                          "up to 86400: using 60"])

    def test_a_warning_made_an_error_fails_the_call_before_any_work(self):
        db = self.path("error.db")
        with mock.patch.dict(os.environ, clean_env(HOLVEK_PARSE_MAX_MEMORY_BYTES="2GiB"), clear=True), \
                warnings.catch_warnings():
            warnings.simplefilter("error")
            store = core.GraphStore(db)
            try:
                with self.assertRaisesRegex(RuntimeWarning, "HOLVEK_PARSE_MAX_MEMORY_BYTES is '2GiB'"):
                    store.store_rust_owned_files(self.root, ["a.py"])
            finally:
                store.close()
        self.assertEqual(sql_rows(db, "SELECT count(*) FROM nodes"), [(0,)])


if __name__ == "__main__":
    unittest.main()
