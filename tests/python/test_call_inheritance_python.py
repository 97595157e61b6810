"""Where a Python call lands when the class it reaches is decided by
inheritance: a class's own attribute over a base's member, super() and the
guesses by name bounded by the caller's bases and by what its file sees, a
class a package re-exports, and members inherited from a base in another
file. Each case is a small repository, built and post-processed in full; the
CALLS edges of one caller are compared, with their tiers, against what the
code runs."""

import unittest

from helpers import TempDirTestCase, build_call_store, check_call_cases

# (name, files, caller, {target: tier}): every CALLS edge of `caller`.

# A class's own attribute decides what self.attr() runs, before a base's member.
ATTRIBUTE_CASES = [
    ("a class attribute holding a class overrides the base's property", {
        "a.py": ("class Addr:\n    pass\n\n"
                 "class Base:\n    @property\n    def _cls(self):\n        return Addr\n\n"
                 "class Net(Base):\n    _cls = Addr\n\n    def make(self):\n        return self._cls(2)\n"),
     }, "a.py::Net.make", {"a.py::Addr": "EXTRACTED"}),
    ("... an imported class", {
        "addr.py": "class Addr:\n    pass\n",
        "a.py": ("from addr import Addr\n\n"
                 "class Base:\n    def _cls(self):\n        return 1\n\n"
                 "class Net(Base):\n    _cls = Addr\n\n    def make(self):\n        return self._cls(2)\n"),
     }, "a.py::Net.make", {"addr.py::Addr": "EXTRACTED"}),
    ("... held by a base of the file", {
        "a.py": ("class Addr:\n    pass\n\n"
                 "class Base:\n    _cls = Addr\n\n"
                 "class Net(Base):\n    def make(self):\n        return self._cls(2)\n"),
     }, "a.py::Net.make", {"a.py::Addr": "EXTRACTED"}),
    ("a class defined in the class body is its member", {
        "a.py": ("class Formatter(object):\n    class _Section:\n        pass\n\n"
                 "    def format(self):\n        return self._Section()\n"),
     }, "a.py::Formatter.format", {"a.py::Formatter._Section": "EXTRACTED"}),
    ("a class body's other name for its method", {
        "a.py": ("class Base:\n    def close(self):\n        return 1\n\n"
                 "class Conn(Base):\n    def shutdown(self):\n        return 2\n\n    close = shutdown\n\n"
                 "    def stop(self):\n        return self.close()\n"),
     }, "a.py::Conn.stop", {"a.py::Conn.shutdown": "EXTRACTED"}),
    ("an attribute holding what the walk cannot name is no trusted edge", {
        "a.py": ("def factory():\n    return 1\n\n"
                 "class Base:\n    def _cls(self):\n        return 1\n\n"
                 "class Net(Base):\n    _cls = factory()\n\n    def make(self):\n        return self._cls(2)\n"),
     }, "a.py::Net.make", {"_cls": "LOW"}),
    ("... nor an instance attribute given a parameter", {
        "a.py": ("class Base:\n    def callback(self):\n        return 1\n\n"
                 "class Job(Base):\n    def __init__(self, callback):\n        self.callback = callback\n\n"
                 "    def run(self):\n        return self.callback()\n"),
     }, "a.py::Job.run", {"callback": "LOW"}),
]

# super() reaches the caller's bases only; a guess sees the caller's file and
# its imports, never a subclass of the caller's class.
VISIBILITY_CASES = [
    ("super() never reaches a subclass", {
        "random.py": ("import _random\n\n"
                      "class Random(_random.Random):\n    def seed(self, a=None):\n        super().seed(a)\n\n"
                      "class SystemRandom(Random):\n    def seed(self, *args):\n        return None\n"),
     }, "random.py::Random.seed", {"seed": "LOW", "super": "LOW"}),
    ("super() never reaches a namesake class of a file not imported", {
        "examples/aliases.py": ("import click\n\n"
                                "class AliasedGroup(click.Group):\n"
                                "    def resolve_command(self, ctx, args):\n"
                                "        return super().resolve_command(ctx, args)\n"),
        "tests/test_commands.py": ("import click\n\n"
                                   "class AliasedGroup(click.Group):\n"
                                   "    def resolve_command(self, ctx, args):\n        return None\n"),
     }, "examples/aliases.py::AliasedGroup.resolve_command", {"resolve_command": "LOW", "super": "LOW"}),
    ("super() through a base of another file reaches that base's own base", {
        "base.py": ("class Root:\n    def resolve(self, c):\n        return 1\n\n"
                    "class Mid(Root):\n    pass\n"),
        "a.py": ("from base import Mid\n\n"
                 "class Leaf(Mid):\n    def resolve(self, c):\n        return super().resolve(c)\n\n"
                 "class Other:\n    def resolve(self, c):\n        return 2\n"),
     }, "a.py::Leaf.resolve", {"base.py::Root.resolve": "MEDIUM", "super": "LOW"}),
    ("a class of the same name in an imported file does not show another file's", {
        "rpc.py": "class SocketIO:\n    def debug(self, m):\n        return m\n",
        "socket.py": "class SocketIO:\n    def readinto(self, b):\n        return b\n",
        "events.py": "import socket\n\ndef send(log):\n    log.debug('x')\n",
     }, "events.py::send", {"debug": "LOW"}),
    ("super() in a class without bases is object's", {
        "a.py": ("class Pool:\n    def close(self):\n        return 1\n\n"
                 "class Conn:\n    def close(self):\n        return super().close()\n"),
     }, "a.py::Conn.close", {"close": "LOW", "super": "LOW"}),
    ("a member guess never lands in a subclass of the caller's class", {
        "a.py": ("class Base:\n    def run(self):\n        return self.step()\n\n"
                 "class Sub(Base):\n    def step(self):\n        return 1\n"),
     }, "a.py::Base.run", {"step": "LOW"}),
]

# An instance of a class a package re-exports: the class's own module.
REEXPORT_CASES = [
    ("a module another module imports, reached through it", {
        "compat.py": "import shutil\nimport configparser\n",
        "shutil.py": "def rmtree(p):\n    return p\n",
        "configparser.py": "class RawConfigParser:\n    def get(self, s, o):\n        return o\n",
        "other.py": "class Other:\n    def get(self, s, o):\n        return 1\n",
        "util.py": ("from compat import shutil, configparser\nfrom other import Other\n\n"
                    "def go(p):\n    shutil.rmtree(p)\n    config = configparser.RawConfigParser()\n"
                    "    return config.get('a', 'b')\n"),
     }, "util.py::go", {"shutil.py::rmtree": "MEDIUM", "configparser.py::RawConfigParser": "MEDIUM",
                        "configparser.py::RawConfigParser.get": "MEDIUM"}),
    ("an instance made through a package re-export", {
        "src/click/__init__.py": "from .core import Option\n",
        "src/click/core.py": "class Option:\n    def get_help_record(self, ctx):\n        return ctx\n",
        "tests/test_options.py": ("import click\n\n"
                                  "def test_custom():\n"
                                  "    class CustomOption(click.Option):\n"
                                  "        def get_help_record(self, ctx):\n            return None\n"
                                  "    return CustomOption\n\n"
                                  "def test_help():\n    opt = click.Option()\n    opt.get_help_record(1)\n"),
     }, "tests/test_options.py::test_help", {"src/click/core.py::Option": "MEDIUM",
                                            "src/click/core.py::Option.get_help_record": "MEDIUM"}),
]

# Members inherited from a base in another file, reached through the walker's
# import of the class and the bases the store holds.
INHERITED_CASES = [
    ("a re-exported class's inherited method", {
        "src/click/__init__.py": "from .core import Option\n",
        "src/click/core.py": ("class Parameter:\n    def process(self, v):\n        return v\n\n"
                              "class Option(Parameter):\n    pass\n"),
        "src/click/other.py": "class Command:\n    def process(self, v):\n        return v\n",
        "tests/test_options.py": ("import click\nfrom click import other\n\n"
                                  "def test_process():\n    opt = click.Option()\n    opt.process(1)\n"),
     }, "tests/test_options.py::test_process", {"src/click/core.py::Option": "MEDIUM",
                                               "src/click/core.py::Parameter.process": "MEDIUM"}),
    ("self.m() inherited from a base in another file", {
        "base.py": "class Base:\n    def close(self):\n        return 1\n",
        "other.py": "class Other:\n    def close(self):\n        return 2\n",
        "a.py": ("import other\nfrom base import Base\n\n"
                 "class Leaf(Base):\n    def stop(self):\n        return self.close()\n"),
     }, "a.py::Leaf.stop", {"base.py::Base.close": "EXTRACTED"}),
    ("... through that base's own base", {
        "base.py": ("class Root:\n    def close(self):\n        return 1\n\n"
                    "class Base(Root):\n    pass\n"),
        "other.py": "class Other:\n    def close(self):\n        return 2\n",
        "a.py": ("import other\nfrom base import Base\n\n"
                 "class Leaf(Base):\n    def stop(self):\n        return self.close()\n"),
     }, "a.py::Leaf.stop", {"base.py::Root.close": "MEDIUM"}),
    ("... not when a base outside the repository comes first", {
        "other.py": "class Other:\n    def start(self):\n        return 2\n",
        "a.py": ("import threading\nimport other\n\n"
                 "class Worker(threading.Thread):\n    def go(self):\n        return self.start()\n"),
     }, "a.py::Worker.go", {"start": "LOW"}),
    ("a dotted base names the module's class, not the file's namesake", {
        "tk.py": "class Misc:\n    def winfo(self):\n        return 1\n\nclass Widget(Misc):\n    pass\n",
        "ttk.py": "import tk\n\nclass Widget(tk.Widget):\n    pass\n\nclass Label(Widget):\n    pass\n",
        "app.py": ("from ttk import Label\n\n"
                   "class Other:\n    def winfo(self):\n        return 2\n\n"
                   "def go():\n    a = Label()\n    return a.winfo()\n"),
     }, "app.py::go", {"ttk.py::Label": "EXTRACTED", "tk.py::Misc.winfo": "MEDIUM"}),
    ("a dotted base of a module imported from its package", {
        "mail/__init__.py": "",
        "mail/message.py": "class Message:\n    def set_payload(self, p):\n        return p\n",
        "mail/base.py": "from mail import message\n\nclass MIMEBase(message.Message):\n    pass\n",
        "app.py": ("from mail.base import MIMEBase\n\n"
                   "class Other:\n    def set_payload(self, p):\n        return 2\n\n"
                   "class Audio(MIMEBase):\n    def fill(self):\n        return self.set_payload(1)\n"),
     }, "app.py::Audio.fill", {"mail/message.py::Message.set_payload": "MEDIUM"}),
    ("a base imported under another name", {
        "pkg/__init__.py": "",
        "pkg/a.py": "class Base:\n    def m(self):\n        return 1\n",
        "pkg/other.py": "class Other:\n    def m(self):\n        return 2\n",
        "pkg/b.py": "from .a import Base as AliasBase\n\nclass Child(AliasBase):\n    pass\n",
        "pkg/c.py": ("from .b import Child\nfrom . import other\n\n"
                     "def go():\n    return Child().m()\n"),
     }, "pkg/c.py::go", {"pkg/b.py::Child": "EXTRACTED", "pkg/a.py::Base.m": "MEDIUM"}),
    ("... by the name of a class of the importing file", {
        "pkg/__init__.py": "",
        "pkg/a.py": "class Base:\n    def m(self):\n        return 1\n",
        "pkg/b.py": ("from .a import Base as _Base\n\nclass Base(_Base):\n    pass\n\n"
                     "class Other:\n    def m(self):\n        return 2\n"),
        "pkg/c.py": "from .b import Base\n\ndef go():\n    return Base().m()\n",
     }, "pkg/c.py::go", {"pkg/b.py::Base": "EXTRACTED", "pkg/a.py::Base.m": "MEDIUM"}),
    ("object as a base ends no search", {
        "mock.py": ("class Base(object):\n    pass\n\n"
                    "class NonCallable(Base):\n    def assert_called(self):\n        return 1\n\n"
                    "class Callable(Base):\n    pass\n\n"
                    "class Mock(Callable, NonCallable):\n    pass\n"),
        "app.py": ("import mock\n\n"
                   "class Other:\n    def assert_called(self):\n        return 2\n\n"
                   "def go():\n    m = mock.Mock()\n    return m.assert_called()\n"),
     }, "app.py::go", {"mock.py::Mock": "EXTRACTED", "mock.py::NonCallable.assert_called": "MEDIUM"}),
    ("self.attr.m() where the attribute's class, stated in another file, inherits m", {
        "pkg/__init__.py": "",
        "pkg/parser.py": ("class Base:\n    def process(self, v):\n        return v\n\n"
                          "class Option(Base):\n    pass\n"),
        "pkg/core.py": ("from .parser import Option\n\n"
                        "class Local:\n    def process(self, v):\n        return v\n\n"
                        "class Command:\n    def __init__(self):\n        self.opt: Option = Option()\n\n"
                        "    def parse(self):\n        return self.opt.process(1)\n"),
     }, "pkg/core.py::Command.parse", {"pkg/parser.py::Base.process": "MEDIUM"}),
    ("self.attr.m() where the attribute holds what another file's function declares", {
        "pkg/__init__.py": "",
        "pkg/types.py": ("class ParamType:\n    def get_metavar(self):\n        return ''\n\n"
                         "def convert_type(x) -> 'ParamType':\n    return ParamType()\n"),
        "pkg/core.py": ("from . import types\n\n"
                        "class Local:\n    def get_metavar(self):\n        return ''\n\n"
                        "class Parameter:\n    def __init__(self, x):\n        self.type = types.convert_type(x)\n\n"
                        "    def meta(self):\n        return self.type.get_metavar()\n"),
     }, "pkg/core.py::Parameter.meta", {"pkg/types.py::ParamType.get_metavar": "MEDIUM"}),
    ("... a local holding it, through Optional", {
        "pkg/__init__.py": "",
        "pkg/types.py": ("import typing as t\n\nclass Base:\n    def get_metavar(self):\n        return ''\n\n"
                         "class ParamType(Base):\n    pass\n\n"
                         "def convert_type(x) -> t.Optional[ParamType]:\n    return ParamType()\n"),
        "pkg/core.py": ("from .types import convert_type\n\n"
                        "class Local:\n    def get_metavar(self):\n        return ''\n\n"
                        "def meta(x):\n    p = convert_type(x)\n    return p.get_metavar()\n"),
     }, "pkg/core.py::meta", {"pkg/types.py::convert_type": "EXTRACTED", "pkg/types.py::Base.get_metavar": "MEDIUM"}),
    ("... and no guess when the declared result is no class of the repository", {
        "pkg/__init__.py": "",
        "pkg/types.py": "def name_of(x) -> str:\n    return ''\n",
        "pkg/core.py": ("from . import types\n\n"
                        "class Local:\n    def get_metavar(self):\n        return ''\n\n"
                        "def meta(x):\n    return types.name_of(x).get_metavar()\n"),
     }, "pkg/core.py::meta", {"pkg/types.py::name_of": "EXTRACTED", "get_metavar": "LOW"}),
]

# self.attr.m() where a base class in another file states the attribute's
# class: the first class along the order that states it decides.
THING = "class Thing:\n    def go(self):\n        return 1\n"
DECOY = "class Decoy:\n    def go(self):\n        return 3\n"
BASE_HOLDS_THING = "from thing import Thing\n\nclass Base:\n    def __init__(self):\n        self.attr = Thing()\n"
SUB_RUNS = "    def run(self):\n        return self.attr.go()\n"
INHERITED_ATTRIBUTE_CASES = [
    ("the base's __init__ states the class", {
        "thing.py": THING, "decoy.py": DECOY, "base.py": BASE_HOLDS_THING,
        "sub.py": "from base import Base\n\nclass Sub(Base):\n" + SUB_RUNS,
     }, "sub.py::Sub.run", {"thing.py::Thing.go": "MEDIUM"}),
    ("... through a middle base, the class's own base holding go", {
        "root.py": "class Root:\n    def go(self):\n        return 0\n",
        "thing.py": "from root import Root\n\nclass Thing(Root):\n    pass\n", "decoy.py": DECOY,
        "base.py": "from thing import Thing\n\nclass Base:\n    attr: Thing\n\nclass Mid(Base):\n    pass\n",
        "sub.py": "from base import Mid\n\nclass Sub(Mid):\n" + SUB_RUNS,
     }, "sub.py::Sub.run", {"root.py::Root.go": "MEDIUM"}),
    ("a middle base rebinding the attribute wins over its own base", {
        "thing.py": THING, "decoy.py": DECOY, "base.py": BASE_HOLDS_THING,
        "mid.py": ("from base import Base\nfrom decoy import Decoy\n\nclass Mid(Base):\n"
                   "    def __init__(self):\n        self.attr = Decoy()\n"),
        "sub.py": "from mid import Mid\n\nclass Sub(Mid):\n" + SUB_RUNS,
     }, "sub.py::Sub.run", {"decoy.py::Decoy.go": "MEDIUM"}),
    ("the subclass rebinding the attribute wins", {
        "thing.py": THING, "decoy.py": DECOY, "base.py": BASE_HOLDS_THING,
        "sub.py": ("from base import Base\nfrom decoy import Decoy\n\nclass Sub(Base):\n"
                   "    def __init__(self):\n        self.attr = Decoy()\n\n" + SUB_RUNS),
     }, "sub.py::Sub.run", {"decoy.py::Decoy.go": "EXTRACTED"}),
    ("a base stating a class outside the repository gives no guess", {
        "thing.py": THING, "decoy.py": DECOY,
        "base.py": "import queue\n\nclass Base:\n    def __init__(self):\n        self.attr = queue.Thing()\n",
        "sub.py": "from base import Base\n\nclass Sub(Base):\n" + SUB_RUNS,
     }, "sub.py::Sub.run", {"go": "LOW"}),
    ("a base assigning two classes states none: no guess", {
        "thing.py": THING, "decoy.py": DECOY,
        "base.py": ("from thing import Thing\nfrom decoy import Decoy\n\nclass Base:\n"
                    "    def __init__(self):\n        self.attr = Thing()\n\n"
                    "    def reset(self):\n        self.attr = Decoy()\n"),
        "sub.py": "from base import Base\n\nclass Sub(Base):\n" + SUB_RUNS,
     }, "sub.py::Sub.run", {"go": "LOW"}),
]

# self.m() where Python's method resolution order over bases of other files
# decides: several bases, a package's re-export as a base, a module-level
# name given an imported class.
ORDER_CASES = [
    ("self.m() in a class of two bases, one a package's re-export", {
        "pkg/__init__.py": "from .case import TestCase\n",
        "pkg/case.py": "class TestCase:\n    def assertEqual(self, a, b):\n        return a\n",
        "mixins.py": "class Mixin:\n    def check(self):\n        return 1\n",
        "other.py": ("class Other:\n    def assertEqual(self, a, b):\n        return b\n\n"
                     "    def check(self):\n        return 2\n"),
        "t.py": ("import pkg\nimport other\nfrom mixins import Mixin\n\n"
                 "class T(Mixin, pkg.TestCase):\n    def test(self):\n        self.assertEqual(1, 2)\n"
                 "        return self.check()\n"),
     }, "t.py::T.test", {"pkg/case.py::TestCase.assertEqual": "MEDIUM", "mixins.py::Mixin.check": "MEDIUM"}),
    ("a diamond's shared base comes after both sides", {
        "base.py": ("class Base:\n    def m(self):\n        return 1\n\n"
                    "class Left(Base):\n    pass\n\n"
                    "class Right(Base):\n    def m(self):\n        return 2\n"),
        "t.py": ("from base import Left, Right\n\n"
                 "class C(Left, Right):\n    def run(self):\n        return self.m()\n"),
     }, "t.py::C.run", {"base.py::Right.m": "MEDIUM"}),
    ("a base outside the repository before the one defining the name decides nothing", {
        "mixins.py": "class Mixin:\n    def start(self):\n        return 1\n",
        "other.py": "class Other:\n    def start(self):\n        return 2\n",
        "t.py": ("import threading\nimport other\nfrom mixins import Mixin\n\n"
                 "class W(threading.Thread, Mixin):\n    def go(self):\n        return self.start()\n"),
     }, "t.py::W.go", {"start": "LOW"}),
    ("a module-level name given an imported class, as a base", {
        "pkg/__init__.py": "from .case import TestCase\n",
        "pkg/case.py": "class TestCase:\n    def assertEqual(self, a, b):\n        return a\n",
        "other.py": "class Other:\n    def assertEqual(self, a, b):\n        return b\n",
        "t.py": ("import pkg\nimport other\n\nTestCase = pkg.TestCase\n\n"
                 "class T(TestCase):\n    def test(self):\n        return self.assertEqual(1, 2)\n"),
     }, "t.py::T.test", {"pkg/case.py::TestCase.assertEqual": "MEDIUM"}),
    ("a base of a module imported from its package, itself based on a re-export", {
        "pkg/__init__.py": "from .case import TestCase\n",
        "pkg/case.py": "class TestCase:\n    def assertEqual(self, a, b):\n        return a\n",
        "other.py": "class Other:\n    def assertEqual(self, a, b):\n        return b\n",
        "tests/__init__.py": "",
        "tests/seq.py": "import pkg\n\nclass Common(pkg.TestCase):\n    pass\n",
        "tests/test_list.py": ("import other\nfrom tests import seq\n\n"
                               "class ListTest(seq.Common):\n    def test(self):\n"
                               "        return self.assertEqual(1, 1)\n"),
     }, "tests/test_list.py::ListTest.test", {"pkg/case.py::TestCase.assertEqual": "MEDIUM"}),
]


# The INHERITS edge of a base written through an import under another
# name, or dotted through the module it comes from, names the class.
ALIASED_BASE_FILES = {
    "pkg/__init__.py": "",
    "pkg/a.py": "class Base:\n    pass\n",
    "pkg/other.py": "class Base:\n    pass\n",
    "pkg/b.py": ("from .a import Base as AliasBase\nfrom . import a, other\n\n"
                 "class Child(AliasBase):\n    pass\n\n"
                 "class Dotted(a.Base):\n    pass\n\n"
                 "class Generic(AliasBase[int]):\n    pass\n"),
    "app.py": "import pkg.a as base_mod\nimport pkg.other\n\nclass Moduled(base_mod.Base):\n    pass\n",
}


class PythonCallInheritance(TempDirTestCase):
    def test_an_aliased_or_dotted_base_is_resolved(self):
        store = build_call_store(self, ALIASED_BASE_FILES)
        try:
            for cls in ("pkg/b.py::Child", "pkg/b.py::Dotted", "pkg/b.py::Generic", "app.py::Moduled"):
                with self.subTest(cls):
                    found = [(e.target_qualified, e.confidence_tier) for e in store.get_edges_by_source(cls)
                             if e.kind == "INHERITS"]
                    self.assertEqual(found, [("pkg/a.py::Base", "MEDIUM")])
        finally:
            store.close()

    def test_a_class_attribute_decides_over_the_bases(self):
        check_call_cases(self, ATTRIBUTE_CASES)

    def test_super_and_guesses_stay_in_view(self):
        check_call_cases(self, VISIBILITY_CASES)

    def test_an_instance_of_a_re_exported_class(self):
        check_call_cases(self, REEXPORT_CASES)

    def test_members_inherited_from_another_file(self):
        check_call_cases(self, INHERITED_CASES)

    def test_an_attribute_a_base_of_another_file_states(self):
        check_call_cases(self, INHERITED_ATTRIBUTE_CASES)

    def test_the_method_resolution_order_decides(self):
        check_call_cases(self, ORDER_CASES)


if __name__ == "__main__":
    unittest.main()
