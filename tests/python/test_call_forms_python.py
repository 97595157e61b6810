"""Where a Python call lands, by the form it was written in: super() and
Base.m(self) reach the base's member, a member call on a receiver of unknown
type is at most a guess, a bare name never sees a class body, imports of
every form (and function-local ones) bind module names, and absolute imports
inside a package are looked for where Python looks. Each case is a small
repository, built and post-processed in full; the CALLS edges of one caller
are compared, with their tiers, against what the code runs."""

import unittest

from helpers import TempDirTestCase, build_call_store, check_call_cases

# (name, files, caller, {target: tier}): every CALLS edge of `caller`.
# super() itself is a call of the builtin. EXTRACTED: the walker knew the binding; MEDIUM: the name pass's one
# visible candidate of the call's shape; LOW: no definition found or the
# callee is bound to a parameter, a local, a builtin or an outside module.
CASES = [
    # super() and explicit base calls
    ("super() reaches the base's member, not the caller", {
        "a.py": ("class Group:\n    def resolve(self, c):\n        return 1\n\n"
                 "class Aliased(Group):\n    def resolve(self, c):\n        return super().resolve(c)\n"),
     }, "a.py::Aliased.resolve", {"a.py::Group.resolve": "EXTRACTED", "super": "LOW"}),
    ("super(C, self) as well, through a base that does not define it", {
        "a.py": ("class Group:\n    def resolve(self, c):\n        return 1\n\n"
                 "class Middle(Group):\n    pass\n\n"
                 "class Aliased(Middle):\n    def resolve(self, c):\n"
                 "        return super(Aliased, self).resolve(c)\n"),
     }, "a.py::Aliased.resolve", {"a.py::Group.resolve": "EXTRACTED", "super": "LOW"}),
    ("Base.m(self) inside m", {
        "a.py": ("class StreamHandler:\n    def emit(self, r):\n        return r\n\n"
                 "class FileHandler(StreamHandler):\n    def emit(self, r):\n"
                 "        StreamHandler.emit(self, r)\n"),
     }, "a.py::FileHandler.emit", {"a.py::StreamHandler.emit": "EXTRACTED"}),
    ("super() with the base imported from another file", {
        "base.py": "class Group:\n    def resolve(self, c):\n        return 1\n",
        "a.py": ("from base import Group\n\n"
                 "class Aliased(Group):\n    def resolve(self, c):\n        return super().resolve(c)\n"),
     }, "a.py::Aliased.resolve", {"base.py::Group.resolve": "EXTRACTED", "super": "LOW"}),
    ("super() with no base defining it stays unresolved", {
        "a.py": ("class Aliased:\n    def resolve(self, c):\n        return super().resolve(c)\n"),
     }, "a.py::Aliased.resolve", {"resolve": "LOW", "super": "LOW"}),
    ("self.m() inherited from a base of the file", {
        "a.py": ("class Base:\n    def close(self):\n        return 1\n\n"
                 "class Leaf(Base):\n    def stop(self):\n        return self.close()\n"),
     }, "a.py::Leaf.stop", {"a.py::Base.close": "EXTRACTED"}),

    # what the walk knows a name holds
    ("a local assigned a bound method calls it", {
        "a.py": ("class Pickler:\n    def save(self, obj):\n        return obj\n\n"
                 "    def save_list(self, items):\n        save = self.save\n"
                 "        for x in items:\n            save(x)\n"),
     }, "a.py::Pickler.save_list", {"a.py::Pickler.save": "EXTRACTED"}),
    ("an attribute assigned a constructor in __init__", {
        "a.py": ("class Condition:\n    def wait_for(self, p):\n        return p\n\n"
                 "class Barrier:\n    def __init__(self):\n        self._cond = Condition()\n\n"
                 "    def wait(self):\n        return self._cond.wait_for(1)\n"),
     }, "a.py::Barrier.wait", {"a.py::Condition.wait_for": "EXTRACTED"}),
    ("... but not one assigned two classes", {
        "a.py": ("class A:\n    def run(self):\n        return 1\n\n"
                 "class B:\n    def run(self):\n        return 2\n\n"
                 "class Holder:\n    def __init__(self, flag):\n        self.x = A()\n"
                 "        if flag:\n            self.x = B()\n\n"
                 "    def go(self):\n        return self.x.run()\n"),
     }, "a.py::Holder.go", {"run": "LOW"}),
    ("a method's first parameter is its instance, whatever its name", {
        "a.py": ("class Context:\n    def invoke(__self, cb):\n        return cb\n\n"
                 "    def forward(__self, cmd):\n        return __self.invoke(cmd)\n"),
     }, "a.py::Context.forward", {"a.py::Context.invoke": "EXTRACTED"}),
    ("... not a function's nested in a method", {
        "a.py": ("class Context:\n    def run(self):\n        return 1\n\n"
                 "    def each(self, items):\n        def visit(item):\n            return item.run()\n"
                 "        return [visit(i) for i in items]\n"),
     }, "a.py::Context.visit", {"a.py::Context.run": "MEDIUM"}),
    ("a parameter annotated with a class, of the file or imported", {
        "pkg/__init__.py": "",
        "pkg/core.py": "class Context:\n    def get_help(self):\n        return ''\n",
        "pkg/cli.py": ("from .core import Context\n\n"
                       "class Formatter:\n    def get_help(self):\n        return ''\n\n"
                       "def show(ctx: Context, f: Formatter):\n    ctx.get_help()\n    return f.get_help()\n"),
     }, "pkg/cli.py::show", {"pkg/core.py::Context.get_help": "EXTRACTED",
                             "pkg/cli.py::Formatter.get_help": "EXTRACTED"}),
    ("an instance a module holds: a guess by the member's name", {
        "config.py": ("class IdleConf:\n    def get_option(self, k):\n        return k\n\n"
                      "idleConf = IdleConf()\n"),
        "a.py": "from config import idleConf\n\ndef go():\n    return idleConf.get_option('x')\n",
     }, "a.py::go", {"config.py::IdleConf.get_option": "MEDIUM"}),
    ("a def of the module hides the import it stands in for", {
        "a.py": ("try:\n    from ctypes import WinError\nexcept ImportError:\n"
                 "    def WinError(code=None):\n        return OSError(code)\n\n"
                 "def fail():\n    raise WinError()\n"),
     }, "a.py::fail", {"a.py::WinError": "EXTRACTED"}),

    # member calls on receivers of unknown type
    ("an unknown receiver's member is a guess, and never the caller", {
        "a.py": ("class Command:\n    def get_usage(self, ctx):\n        return ''\n\n"
                 "class Context:\n    def get_usage(self):\n"
                 "        return self.command.get_usage(self)\n"),
     }, "a.py::Context.get_usage", {"a.py::Command.get_usage": "MEDIUM"}),
    ("a member call inside the one method of that name links nowhere", {
        "a.py": ("class Command:\n    def flags(self):\n        return self.f.flags()\n"),
     }, "a.py::Command.flags", {"flags": "LOW"}),
    ("built-in types' methods are not guessed", {
        "a.py": ("class ProgressBar:\n    def update(self, n):\n        return n\n\n"
                 "    def render(self, environ, stack, name):\n"
                 "        environ.update({})\n        stack.append(1)\n        name.replace('a', 'b')\n"
                 "        return self.update(1)\n\n"
                 "    def append(self, x):\n        return x\n\n"
                 "def replace(x):\n    return x\n"),
     }, "a.py::ProgressBar.render", {"update": "LOW", "append": "LOW", "replace": "LOW",
                                     "a.py::ProgressBar.update": "EXTRACTED"}),

    # bare names
    ("a bare name never reaches a class member", {
        "a.py": ("class Morsel:\n    def set(self, k):\n        return k\n\n"
                 "    def run(self):\n        return 1\n\n"
                 "def make():\n    run()\n    return set()\n"),
     }, "a.py::make", {"run": "LOW", "set": "LOW"}),
    ("a local variable hides every definition of its name", {
        "a.py": ("class WeakSet:\n    def pop(self):\n        return 1\n\n"
                 "def pop():\n    return 2\n\n"
                 "def drain(l):\n    pop = l.pop\n    return pop()\n"),
     }, "a.py::drain", {"pop": "LOW"}),
    ("a builtin is no definition of the repository", {
        "lib.py": "def open(p):\n    return p\n\nclass socket:\n    def type(self):\n        return 1\n",
        "a.py": "import lib\n\ndef go(p):\n    type(p)\n    return open(p)\n",
     }, "a.py::go", {"open": "LOW", "type": "LOW"}),
    ("a nested def hides the enclosing parameter", {
        "a.py": ("def outer(cb):\n    def cb():\n        return 1\n    return cb()\n"),
     }, "a.py::outer", {"a.py::cb": "EXTRACTED"}),
    ("a parameter defaulting to a module's attribute means that attribute", {
        "heapq.py": "def heappush(h, x):\n    h.append(x)\n",
        "queue.py": ("import heapq\n\nclass Queue:\n"
                     "    def _put(self, item, heappush=heapq.heappush):\n"
                     "        heappush(self.queue, item)\n"),
     }, "queue.py::Queue._put", {"heapq.py::heappush": "MEDIUM"}),

    # imports
    ("from pkg import module, then module.f()", {
        "pkg/__init__.py": "",
        "pkg/helpers.py": "def run():\n    return 1\n",
        "pkg/app.py": ("from pkg import helpers\nfrom . import helpers as h\n\n"
                       "class Thing:\n    def run(self):\n        helpers.run()\n        return h.run()\n"),
     }, "pkg/app.py::Thing.run", {"pkg/helpers.py::run": "EXTRACTED"}),
    ("a class of a module reached through its import", {
        "helpers.py": "class Store:\n    def save(self, n):\n        return n\n",
        "a.py": "import helpers\n\ndef go():\n    return helpers.Store.save(2)\n",
     }, "a.py::go", {"helpers.py::Store.save": "EXTRACTED"}),
    ("a function-local import hides the file's definition", {
        "helpers.py": "def run():\n    return 1\n",
        "a.py": ("def run():\n    return 2\n\n"
                 "def go():\n    from helpers import run\n    return run()\n\n"
                 "def other():\n    return run()\n"),
     }, "a.py::go", {"helpers.py::run": "EXTRACTED"}),
    ("... in that function only", {
        "helpers.py": "def run():\n    return 1\n",
        "a.py": ("def run():\n    return 2\n\n"
                 "def go():\n    from helpers import run\n    return run()\n\n"
                 "def other():\n    return run()\n"),
     }, "a.py::other", {"a.py::run": "EXTRACTED"}),
    ("of two alternative imports, the repository's module", {
        "pkg/__init__.py": "",
        "pkg/slowjson.py": "def dumps(x):\n    return x\n",
        "pkg/app.py": ("try:\n    import fastjson as json\nexcept ImportError:\n"
                       "    from . import slowjson as json\n\n"
                       "def go(x):\n    return json.dumps(x)\n"),
     }, "pkg/app.py::go", {"pkg/slowjson.py::dumps": "EXTRACTED"}),
    ("a name a package re-exports from one of its modules", {
        "helpers/__init__.py": "from .impl import run\n",
        "helpers/impl.py": "def run():\n    return 1\n",
        "a.py": "import helpers\n\ndef go():\n    return helpers.run()\n",
     }, "a.py::go", {"helpers/impl.py::run": "MEDIUM"}),
    ("a package's module never shadows the standard library", {
        "pkg/__init__.py": "",
        "pkg/types.py": "def new_class(n):\n    return n\n",
        "pkg/mod.py": "import types\n\ndef make():\n    return types.new_class('A')\n",
     }, "pkg/mod.py::make", {"new_class": "LOW"}),
    ("... unless it is the repository's top-level module", {
        "types.py": "def new_class(n):\n    return n\n",
        "pkg/__init__.py": "",
        "pkg/mod.py": "import types\n\ndef make():\n    return types.new_class('A')\n",
     }, "pkg/mod.py::make", {"types.py::new_class": "EXTRACTED"}),
    ("a package kept under src/", {
        "src/click/__init__.py": "from .utils import echo\n",
        "src/click/utils.py": "def echo(m):\n    return m\n",
        "tests/test_echo.py": ("import click\nfrom click.utils import echo\n\n"
                               "def test_echo():\n    click.echo('a')\n    echo('b')\n"),
     }, "tests/test_echo.py::test_echo", {"src/click/utils.py::echo": ["EXTRACTED", "MEDIUM"]}),

    # what the code states a value holds: annotations, declared return types, class scope
    ("an unpacking rebinds its names: no longer the instance, and a local hiding the function", {
        "a.py": ("def helper():\n    return 1\n\n"
                 "class A:\n    def run(self):\n        return 1\n\n"
                 "class B:\n    def run(self):\n        return 2\n\n"
                 "def go(pair):\n    x = A()\n    x, (helper, y) = pair\n    helper()\n    return x.run()\n"),
     }, "a.py::go", {"a.py::A": "EXTRACTED", "helper": "LOW", "run": "LOW"}),
    ("`with v as x` and `(x := v)` rebind x", {
        "a.py": ("class A:\n    def run(self):\n        return 1\n\n"
                 "class B:\n    def run(self):\n        return 2\n\n"
                 "def go(f, g):\n    x = A()\n    with f as x:\n        x.run()\n"
                 "    y = g()\n    if (y := B()):\n        return y.run()\n"),
     }, "a.py::go", {"a.py::A": "EXTRACTED", "a.py::B": "EXTRACTED", "g": "LOW", "run": "LOW",
                     "a.py::B.run": "EXTRACTED"}),
    ("`except C as e` binds e to an instance of C; a tuple of classes to none (a guess)", {
        "pkg/__init__.py": "",
        "pkg/exc.py": "class Failure(Exception):\n    def show(self):\n        return 1\n",
        "pkg/other.py": "class Other:\n    def show(self):\n        return 2\n\n    def hint(self):\n        return 3\n",
        "pkg/core.py": ("from .exc import Failure\nfrom .other import Other\n\n"
                        "def run(f):\n    try:\n        f()\n    except Failure as e:\n        e.show()\n"
                        "    except (KeyError, Other) as e:\n        e.hint()\n"),
     }, "pkg/core.py::run", {"f": "LOW", "pkg/exc.py::Failure.show": "EXTRACTED", "pkg/other.py::Other.hint": "MEDIUM"}),
    ("an annotation naming a class imported for type checking only", {
        "pkg/__init__.py": "",
        "pkg/core.py": "class Context:\n    def get_usage(self):\n        return ''\n",
        "pkg/other.py": "class Other:\n    def get_usage(self):\n        return 1\n",
        "pkg/exceptions.py": ("import typing as t\nfrom .other import Other\n\n"
                              "if t.TYPE_CHECKING:\n    from .core import Context\n\n"
                              "class UsageError(Exception):\n"
                              "    def __init__(self, ctx: t.Optional['Context'] = None):\n        self.ctx = ctx\n\n"
                              "    def show(self):\n        return self.ctx.get_usage()\n"),
     }, "pkg/exceptions.py::UsageError.show", {"pkg/core.py::Context.get_usage": "EXTRACTED"}),
    ("a method's default value sees the class body's names", {
        "a.py": ("def Context():\n    return 0\n\n"
                 "class Finder:\n    class Context:\n        pass\n\n"
                 "    def find(self, context=Context()):\n        return context\n"),
     }, "a.py::Finder.find", {"a.py::Finder.Context": "EXTRACTED"}),
    ("... and so does the class body, but not a comprehension in it", {
        "a.py": ("class K:\n    def _make():\n        return 1\n\n"
                 "    value = _make()\n    items = [_make() for _ in ()]\n"),
     }, "a.py", {"a.py::K._make": "EXTRACTED", "_make": "LOW"}),
    ("an attribute annotated in the class body", {
        "a.py": ("class Distribution:\n    def locate_file(self, p):\n        return p\n\n"
                 "class PackagePath:\n    dist: Distribution\n\n"
                 "    def locate(self):\n        return self.dist.locate_file(self)\n"),
     }, "a.py::PackagePath.locate", {"a.py::Distribution.locate_file": "EXTRACTED"}),
    ("Optional, unions with None, quoted names and typing's prefixes", {
        "a.py": ("import typing as t\nfrom typing import Optional\n\n"
                 "class Engine:\n    def start(self):\n        pass\n\n    def stop(self):\n        pass\n\n"
                 "    def pause(self):\n        pass\n\n    def resume(self):\n        pass\n\n"
                 "class Car:\n    def go(self, make):\n        self.a.start()\n        self.b.stop()\n"
                 "        self.c.pause()\n        d: 'Engine' = make()\n        d.resume()\n\n"
                 "    def __init__(self):\n        self.a: Optional[Engine] = None\n"
                 "        self.b: Engine | None = None\n        self.c: t.Optional['Engine'] = None\n"),
     }, "a.py::Car.go", {"a.py::Engine.start": "EXTRACTED", "a.py::Engine.stop": "EXTRACTED",
                         "a.py::Engine.pause": "EXTRACTED", "a.py::Engine.resume": "EXTRACTED",
                         "make": "LOW"}),
    ("typing.cast states the class", {
        "a.py": ("import typing as t\nfrom typing import cast\n\n"
                 "class Engine:\n    def start(self):\n        pass\n\n    def stop(self):\n        pass\n\n"
                 "def go(x, y):\n    e = t.cast(Engine, x)\n    e.start()\n    cast('Engine', y).stop()\n"),
     }, "a.py::go", {"a.py::Engine.start": "EXTRACTED", "a.py::Engine.stop": "EXTRACTED", "cast": "LOW"}),
    ("an attribute set to None first and to an instance in a later method", {
        "a.py": ("class Stats:\n    def add(self, f):\n        return f\n\n"
                 "class Browser:\n    def __init__(self):\n        self.stats = None\n\n"
                 "    def do_add(self, line):\n        if self.stats:\n            self.stats.add(line)\n\n"
                 "    def do_read(self, line):\n        self.stats = Stats()\n"),
     }, "a.py::Browser.do_add", {"a.py::Stats.add": "EXTRACTED"}),
    ("a chain of assignments, and a class a method imports", {
        "net.py": "class FTP:\n    def connect(self):\n        return 1\n\n    def login(self):\n        return 2\n",
        "a.py": ("class Wrapper:\n    def init(self):\n        import net\n        self.a = self.b = net.FTP()\n\n"
                 "    def go(self):\n        import net\n        self.a.connect()\n        self.b.login()\n"),
     }, "a.py::Wrapper.go", {"net.py::FTP.connect": "EXTRACTED", "net.py::FTP.login": "EXTRACTED"}),
    ("a class body's names stay in the class body", {
        "ed.py": "class EditorWindow:\n    def close(self):\n        return 1\n",
        "a.py": ("from ed import EditorWindow\n\nclass Shell(EditorWindow):\n    pass\n\n"
                 "class FileList:\n    EditorWindow = Shell\n\n"
                 "class Py(EditorWindow):\n    def close(self):\n        return EditorWindow.close(self)\n"),
     }, "a.py::Py.close", {"ed.py::EditorWindow.close": "EXTRACTED"}),
    ("an attribute __new__ gives the instance it makes", {
        "a.py": ("class Registry:\n    def add(self, x):\n        return x\n\n"
                 "class Meta(type):\n    def __new__(mcls, name, bases, ns):\n"
                 "        cls = super().__new__(mcls, name, bases, ns)\n        cls._registry = Registry()\n"
                 "        return cls\n\n    def register(cls, sub):\n        cls._registry.add(sub)\n"),
     }, "a.py::Meta.register", {"a.py::Registry.add": "EXTRACTED"}),
    ("... but a value of unknown type assigned elsewhere makes it a guess", {
        "a.py": ("class A:\n    def run(self):\n        return 1\n\n"
                 "class Holder:\n    def go(self):\n        return self.x.run()\n\n"
                 "    def __init__(self):\n        self.x = A()\n\n"
                 "    def set(self, v):\n        self.x = v\n"),
     }, "a.py::Holder.go", {"a.py::A.run": "MEDIUM"}),
    ("items of containers whose element type is stated", {
        "a.py": ("import typing as t\n\n"
                 "class Option:\n    def process(self, v):\n        return v\n\n"
                 "class Parser:\n    def __init__(self):\n"
                 "        self._long: t.Dict[str, Option] = {}\n        self._short: dict[str, Option] = {}\n"
                 "        self._all: t.List[Option] = []\n\n"
                 "    def match(self, opt):\n        option = self._long[opt]\n        option.process(1)\n"
                 "        other = self._short.get(opt)\n        other.process(2)\n"
                 "        for o in self._all:\n            o.process(3)\n"
                 "        for name, o2 in self._long.items():\n            o2.process(4)\n"
                 "        self._all[0].process(5)\n"),
     }, "a.py::Parser.match", {"a.py::Option.process": "EXTRACTED", "get": "LOW", "items": "LOW"}),
    ("declared return types: a function's, a method's, a class object's", {
        "a.py": ("import typing as t\n\n"
                 "class ShellComplete:\n    def source(self):\n        return ''\n\n"
                 "class Registry:\n    def build(self) -> 'ShellComplete':\n        return ShellComplete()\n\n"
                 "def run(reg: Registry):\n    comp_cls = get_class('bash')\n    comp = comp_cls()\n"
                 "    comp.source()\n    make().source()\n    reg.build().source()\n\n"
                 "def get_class(shell: str) -> t.Optional[t.Type['ShellComplete']]:\n    return ShellComplete\n\n"
                 "def make() -> ShellComplete:\n    return ShellComplete()\n"),
     }, "a.py::run", {"a.py::get_class": "EXTRACTED", "comp_cls": "LOW", "a.py::ShellComplete.source": "EXTRACTED",
                      "a.py::make": "EXTRACTED", "a.py::Registry.build": "EXTRACTED"}),
    ("a stated class imported from another file", {
        "pkg/__init__.py": "",
        "pkg/parser.py": "class Option:\n    def process(self, v):\n        return v\n",
        "pkg/core.py": ("import typing as t\nfrom .parser import Option\n\n"
                        "class Command:\n    params: t.List[Option]\n\n"
                        "    def parse(self):\n        for p in self.params:\n            p.process(1)\n"),
     }, "pkg/core.py::Command.parse", {"pkg/parser.py::Option.process": "EXTRACTED"}),
    ("an attribute assigned the bound method of another attribute", {
        "a.py": ("class Framer:\n    def write(self, data):\n        return data\n\n"
                 "class Pickler:\n    def dump(self, obj):\n        self.write(obj)\n"
                 "        write = self.write\n        write(obj)\n\n"
                 "    def __init__(self):\n        self.framer = Framer()\n"
                 "        self.write = self.framer.write\n"),
     }, "a.py::Pickler.dump", {"a.py::Framer.write": "EXTRACTED"}),
    ("a class attribute holding a module", {
        "osx.py": "def fsencode(p):\n    return p\n",
        "a.py": ("import osx as _os\n\nclass Db:\n    _os = _os\n\n"
                 "    def open(self, p):\n        return self._os.fsencode(p)\n"),
     }, "a.py::Db.open", {"osx.py::fsencode": "EXTRACTED"}),
    ("typing's names say nothing of a class", {
        "typing.py": "class Any:\n    def run(self):\n        return 0\n",
        "a.py": "from typing import Any\n\ndef go(x: Any):\n    return x.run()\n",
     }, "a.py::go", {"typing.py::Any.run": "MEDIUM"}),
    ("a parameter hides the module's instance of the same name", {
        "a.py": ("class A:\n    def run(self):\n        return 1\n\n"
                 "a = A()\n\ndef f(a):\n    return a.run()\n"),
     }, "a.py::f", {"a.py::A.run": "MEDIUM"}),
]

# A def without a stated result whose every `return` constructs one class
# gives an instance of it; nothing is read from a generator, a coroutine, a
# def another decorator may wrap, or returns that differ.
IMAGE = ("import tk\n\n"
         "class Image:\n    def copy(self):\n        return 1\n\n"
         "class Other:\n    def copy(self):\n        return 2\n\n")
TK = {"tk.py": "class PhotoImage:\n    def copy(self):\n        return 3\n"}
RETURN_CASES = [
    ("a method whose return constructs a class of the file", {
        "a.py": IMAGE + ("class T:\n    def create(self):\n        return Image()\n\n"
                         "    def test(self):\n        image = self.create()\n        return image.copy()\n"),
        **TK,
     }, "a.py::T.test", {"a.py::T.create": "EXTRACTED", "a.py::Image.copy": "EXTRACTED"}),
    ("a function whose returns all construct an imported class", {
        "a.py": IMAGE + ("def create(flag):\n    if flag:\n        return tk.PhotoImage()\n"
                         "    return tk.PhotoImage()\n\n"
                         "def go():\n    return create(1).copy()\n"),
        **TK,
     }, "a.py::go", {"a.py::create": "EXTRACTED", "tk.py::PhotoImage.copy": "EXTRACTED"}),
    ("returns of two classes", {
        "a.py": IMAGE + ("def create(flag):\n    if flag:\n        return Image()\n    return Other()\n\n"
                         "def go():\n    return create(1).copy()\n"),
     }, "a.py::go", {"a.py::create": "EXTRACTED", "copy": "LOW"}),
    ("a generator", {
        "a.py": IMAGE + ("def create(flag):\n    if flag:\n        yield 1\n    return Image()\n\n"
                         "def go():\n    return create(1).copy()\n"),
     }, "a.py::go", {"a.py::create": "EXTRACTED", "copy": "LOW"}),
    ("a coroutine", {
        "a.py": IMAGE + ("async def create():\n    return Image()\n\n"
                         "def go():\n    return create().copy()\n"),
     }, "a.py::go", {"a.py::create": "EXTRACTED", "copy": "LOW"}),
    ("a def a decorator wraps", {
        "a.py": IMAGE + ("def wrap(f):\n    return f\n\n"
                         "@wrap\ndef create():\n    return Image()\n\n"
                         "def go():\n    return create().copy()\n"),
     }, "a.py::go", {"a.py::create": "EXTRACTED", "copy": "LOW"}),
]


class PythonCallForms(TempDirTestCase):
    def build(self, files, name="repo"):
        return build_call_store(self, files, name)

    def test_cases(self):
        check_call_cases(self, CASES)

    def test_a_result_read_from_the_returns(self):
        check_call_cases(self, RETURN_CASES)

    def test_the_edge_records_the_form_of_the_call(self):
        store = self.build({
            "a.py": ("class A(Base):\n    def m(self, x, y):\n"
                     "        super().m(x, y)\n        x.run()\n        y.append(1)\n        helper()\n"),
        })
        try:
            forms = {e.target_qualified: e.extra.get("call_form", e.extra.get("callee_binding"))
                     for e in store.get_edges_by_source("a.py::A.m") if e.kind == "CALLS"}
        finally:
            store.close()
        self.assertEqual(forms, {"m": "super", "super": "builtin", "run": "member", "append": "builtin_member",
                                 "helper": "bare"})


if __name__ == "__main__":
    unittest.main()
