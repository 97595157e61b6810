"""Where a JavaScript or TypeScript call lands in a built store, and at which
tier: a trusted edge names the definition the call runs; a call whose
target is a guess is never trusted."""

import unittest

import holvek._core as core  # before sqlite3: both then use the SQLite holvek ships
from helpers import TempDirTestCase
from helpers import build_call_store, calls_of

# (case, files, {caller: {target: tier}}): every CALLS edge of each caller.
CASES = [
    ("a function wrapped in parentheses, `as`, `satisfies` or `!` has a node of its own", {
        "vanilla.ts": ("type Fn = (x: number) => number;\n"
                       "const createImpl = (s: number) => s;\n"
                       "export const createStore = ((createState: number) =>\n"
                       "  createState ? createImpl(createState) : 0) as Fn;\n"
                       "export const f = ((x: number) => x);\n"
                       "export const g = ((x: number) => x) satisfies Fn;\n"
                       "export const h = (function (x: number) { return x; })!;\n"),
        "use.ts": ('import { createStore, f, g, h } from "./vanilla";\n\n'
                   "export function run() {\n  return createStore(f(1)) + g(2) + h(3);\n}\n"),
     }, {"use.ts::run": {"vanilla.ts::createStore": "EXTRACTED", "vanilla.ts::f": "EXTRACTED",
                         "vanilla.ts::g": "EXTRACTED", "vanilla.ts::h": "EXTRACTED"},
         "vanilla.ts::createStore": {"vanilla.ts::createImpl": "EXTRACTED"}}),
    ("a member of a built-in object or type is never the caller or a namesake of the file", {
        "m.ts": ("export class Store {\n"
                 "  _map = new Map<string, number>();\n"
                 "  parse(text: string) { return JSON.parse(text); }\n"
                 "  define(o: object) { return Object.defineProperty(o, 'x', {}); }\n"
                 "  get(k: string) { return this._map.get(k); }\n"
                 "}\n"
                 "export function add(set: Set<number>) { set.add(1); }\n"
                 "export function defineProperty() { return 1; }\n"),
     }, {"m.ts::Store.parse": {"parse": "LOW"}, "m.ts::Store.define": {"defineProperty": "LOW"},
         "m.ts::Store.get": {"get": "LOW"}, "m.ts::add": {"add": "LOW"}}),
    ("a member of a receiver of unknown type is a guess among the members, never the caller", {
        "m.ts": ("export class Knob {\n  turn() { return 1; }\n}\n"
                 "export class Dial {\n  spin(k: any) { return k.turn(); }\n"
                 "  turn(k: any) { return k.turn(); }\n}\n"),
     }, {"m.ts::Dial.spin": {"turn": "LOW"},
         "m.ts::Dial.turn": {"m.ts::Knob.turn": "MEDIUM"}}),
    ("a bare name a TypeScript module neither defines nor imports by name is no function of the repository", {
        "lib.ts": "export function helper() { return 1; }\nexport type Error = { code: number };\n",
        "use.ts": 'import * as lib from "./lib";\n\nexport function go() { new Error("x"); return helper(); }\n',
     }, {"use.ts::go": {"Error": "LOW", "helper": "LOW"}}),
    ("a bare call never reaches a class member", {
        "m.ts": "export class Tool {\n  helper() { return 1; }\n}\nexport function go() { return helper(); }\n",
     }, {"m.ts::go": {"helper": "LOW"}}),
    ("a name imported from an outside package shadows a same-file member", {
        "tests/basic.test.tsx": ('import { render } from "@testing-library/react";\n\n'
                                 "class ErrorBoundary {\n  render() { return null; }\n}\n"
                                 "export function mount() { return render(null); }\n"),
     }, {"tests/basic.test.tsx::mount": {"render": "LOW"}}),
    ("a named import of a re-exported namespace reaches the namespace's module", {
        "core/util.ts": "export function merge(a: object, b: object) { return a; }\n",
        "core/index.ts": 'export * as util from "./util";\n',
        "api.ts": ('import { util } from "./core/index";\n\n'
                   "export function merge(a: object, b: object) { return util.merge(a, b); }\n"),
     }, {"api.ts::merge": {"core/util.ts::merge": "EXTRACTED"}}),
    ("a constant aliasing a namespace import's member is that module's export", {
        "util.ts": "export function isObject(x: unknown) { return !!x; }\n",
        "m.ts": ('import * as util from "./util";\n\n'
                 "export function go(v: unknown) {\n  const isObject = util.isObject;\n  return isObject(v);\n}\n"),
     }, {"m.ts::go": {"util.ts::isObject": "EXTRACTED"}}),
    ("an object spreading namespace imports gives the last module's export; a property written after wins", {
        "a.ts": "export function f() { return 1; }\nexport function g() { return 2; }\n",
        "b.ts": "export function f() { return 3; }\n",
        "m.ts": ('import * as a from "./a";\nimport * as b from "./b";\n'
                 "const s = { ...a, ...b };\nconst t = { ...b, ...a, g: () => 4 };\n"
                 "export function go() { return s.f() + s.g() + t.f() + t.g(); }\n"),
     }, {"m.ts::go": {"b.ts::f": "EXTRACTED", "a.ts::g": "EXTRACTED", "a.ts::f": "EXTRACTED", "g": "LOW"}}),
    ("a TypeScript namespace's function, through its name in its file or a named import", {
        "util.ts": ("export namespace util {\n  export function assertEqual() { return 1; }\n"
                    "  export const arrayToEnum = () => util.assertEqual();\n}\n"),
        "use.ts": 'import { util } from "./util";\n\nexport function go() { return util.assertEqual(); }\n',
     }, {"use.ts::go": {"util.ts::assertEqual": "EXTRACTED"},
         "util.ts::arrayToEnum": {"util.ts::assertEqual": "EXTRACTED"}}),
    ("a static call reaches its own class's member", {
        "types.ts": ("export class ZodString {\n  static create() { return new ZodString(); }\n"
                     "  optional() { return ZodOptional.create(); }\n}\n"
                     "export class ZodOptional {\n  static create() { return new ZodOptional(); }\n}\n"),
        "use.ts": ('import { ZodOptional } from "./types";\n\n'
                   "export function make() { return ZodOptional.create(); }\n"),
     }, {"types.ts::ZodString.optional": {"types.ts::ZodOptional.create": "EXTRACTED"},
         "use.ts::make": {"types.ts::ZodOptional.create": "EXTRACTED"}}),
    ("a default-exported class, imported directly or through a re-export", {
        "logger.ts": "export default class Logger {\n  static info() { return 1; }\n}\n",
        "index.ts": 'export { default as Logger } from "./logger";\n',
        "a.ts": 'import Logger from "./logger";\n\nexport function go() { return Logger.info(); }\n',
        "b.ts": 'import { Logger } from "./index";\n\nexport function go() { return Logger.info(); }\n',
     }, {"a.ts::go": {"logger.ts::Logger.info": "EXTRACTED"},
         "b.ts::go": {"logger.ts::Logger.info": "EXTRACTED"}}),
    ("this and super reach the class's member or its base's in the file", {
        "m.ts": ("class Base {\n  run() { return 1; }\n  stop() { return 2; }\n}\n"
                 "export class Child extends Base {\n"
                 "  stop() { return super.stop() + this.run(); }\n"
                 "  go() { return this.stop(); }\n}\n"),
     }, {"m.ts::Child.stop": {"m.ts::Base.stop": "EXTRACTED", "m.ts::Base.run": "EXTRACTED"},
         "m.ts::Child.go": {"m.ts::Child.stop": "EXTRACTED"}}),
    ("same-named functions of several test callbacks each have a node, and calls reach the one in scope", {
        "basic.test.ts": ('it("one", () => {\n  function Counter() { return 1; }\n  Counter();\n});\n'
                          'it("two", () => {\n  const Counter = () => 2;\n  Counter();\n});\n'
                          'it("three", () => {\n  function Counter() { return helper(); }\n'
                          "  function helper() { return 3; }\n  Counter();\n});\n"),
     }, {"basic.test.ts::it:one@L1": {"basic.test.ts::Counter": "EXTRACTED"},
         "basic.test.ts::it:two@L5": {"basic.test.ts::it:two@L5.Counter": "EXTRACTED"},
         "basic.test.ts::it:three@L9": {"basic.test.ts::it:three@L9.Counter": "EXTRACTED"},
         "basic.test.ts::it:three@L9.Counter": {"basic.test.ts::helper": "EXTRACTED"}}),
    ("a top-level function keeps its name when nested functions share it", {
        "m.js": ("export function outer() {\n  function step() { return 1; }\n  return step();\n}\n"
                 "export function step() { return 2; }\n"
                 "export function run() { return step(); }\n"),
     }, {"m.js::outer": {"m.js::outer.step": "EXTRACTED"}, "m.js::run": {"m.js::step": "EXTRACTED"}}),
    ("a nested function is in scope before it is written, and one named like a member has a node", {
        "m.ts": ("export function autorun() {\n  return runner();\n  function runner() { return 1; }\n}\n"
                 "export function reaction() {\n  return runner();\n  function runner() { return 2; }\n}\n"
                 "export class Reaction {\n  dispose() { return 3; }\n  disposer() {\n"
                 "    const dispose = (() => this.dispose()) as () => number;\n    return dispose;\n  }\n}\n"),
     }, {"m.ts::autorun": {"m.ts::runner": "EXTRACTED"}, "m.ts::reaction": {"m.ts::reaction.runner": "EXTRACTED"},
         "m.ts::Reaction.disposer.dispose": {"m.ts::Reaction.dispose": "EXTRACTED"}}),
    ("a value's class stated by a return type, `this`, a cast, a field or a constant reaches its member", {
        "types.ts": ("export class ZodType {\n"
                     "  optional(): ZodOptional<this> { return new ZodOptional(); }\n"
                     "  nullable(): ZodNullable<this> | undefined { return new ZodNullable(); }\n"
                     "  nullish() { return this.nullable()?.optional(); }\n"
                     "  superRefine() { return 1; }\n}\n"
                     "export class ZodOptional extends ZodType {}\n"
                     "export class ZodNullable extends ZodType {\n  unwrap() { return 1; }\n}\n"
                     "export class ZodSet extends ZodType {\n"
                     "  static create = (): ZodSet => new ZodSet();\n"
                     "  min(n: number): this { return this; }\n  max(n: number): this { return this; }\n"
                     "  size(n: number): this { return this.min(n).max(n); }\n}\n"
                     "export class ZodTuple extends ZodType {\n"
                     "  static create(items: number[]): ZodTuple<number>;\n"
                     "  static create(items: number[], rest: number): ZodTuple<number>;\n"
                     "  static create(items: number[], rest?: number) { return new ZodTuple(); }\n"
                     "  rest() { return 1; }\n}\n"
                     "export class ZodAny extends ZodType {\n  static create(): ZodAny { return new ZodAny(); }\n}\n"
                     "export class Holder {\n  inner: ZodNullable | null = null;\n"
                     "  constructor(private readonly set: ZodSet) {}\n"
                     "  run() { return [this.set.max(1), this.inner!.unwrap()]; }\n}\n"
                     "const setType = ZodSet.create;\n"
                     "export const oset = () => setType().optional();\n"
                     "export function tuple() { return ZodTuple.create([]).rest() + ZodAny.create().superRefine(); }\n"
                     "export function cast(x: unknown) {\n"
                     "  return (x as unknown as ZodNullable<ZodType>).unwrap() + (<ZodSet>x).max(1);\n}\n"
                     "export function local() {\n  const s = ZodSet.create();\n  const t = s.min(1);\n"
                     "  return t.max(2);\n}\n"
                     "export function param(s: ZodSet, t?: ZodTuple) { return s.max(1) + t?.rest(); }\n"
                     "export function hide(s: ZodSet) { return [s].map((s) => s.max(1)); }\n"),
     }, {"types.ts::ZodType.nullish": {"types.ts::ZodType.nullable": "EXTRACTED",
                                       "types.ts::ZodType.optional": "EXTRACTED"},
         "types.ts::ZodSet.size": {"types.ts::ZodSet.min": "EXTRACTED", "types.ts::ZodSet.max": "EXTRACTED"},
         "types.ts::Holder.run": {"types.ts::ZodSet.max": "EXTRACTED", "types.ts::ZodNullable.unwrap": "EXTRACTED"},
         "types.ts::oset": {"types.ts::ZodSet.create": "EXTRACTED", "types.ts::ZodType.optional": "EXTRACTED"},
         "types.ts::tuple": {"types.ts::ZodTuple.create": "EXTRACTED", "types.ts::ZodTuple.rest": "EXTRACTED",
                             "types.ts::ZodAny.create": "EXTRACTED", "types.ts::ZodType.superRefine": "EXTRACTED"},
         "types.ts::cast": {"types.ts::ZodNullable.unwrap": "EXTRACTED", "types.ts::ZodSet.max": "EXTRACTED"},
         "types.ts::local": {"types.ts::ZodSet.create": "EXTRACTED", "types.ts::ZodSet.min": "EXTRACTED",
                             "types.ts::ZodSet.max": "EXTRACTED"},
         "types.ts::param": {"types.ts::ZodSet.max": "EXTRACTED", "types.ts::ZodTuple.rest": "EXTRACTED"},
         "types.ts::hide": {"map": "LOW", "types.ts::ZodSet.max": "MEDIUM"}}),
    ("a class the file imports, proved one by `new` or an extends clause, gives its module's member", {
        "base.ts": ("export class Root {\n  deep() { return 1; }\n}\n"
                    "export class Annotation extends Root {\n  extend_() { return 2; }\n}\n"
                    "export interface Shape {\n  area(): number;\n}\n"
                    "export class Square implements Shape {\n  area() { return 4; }\n}\n"
                    "export default class Logger {\n  info() { return 5; }\n}\n"),
        "ann.ts": ('import { Annotation, Shape } from "./base";\nimport Logger from "./base";\n\n'
                   "export class ActionAnnotation extends Annotation {\n"
                   "  make() { return [this.extend_(), this.deep()]; }\n}\n"
                   "export function build(s: Shape) {\n"
                   "  return [new Annotation().extend_(), s.area(), new Logger().info()];\n}\n"),
     }, {"ann.ts::ActionAnnotation.make": {"base.ts::Annotation.extend_": "EXTRACTED", "base.ts::Root.deep": "MEDIUM"},
         "ann.ts::build": {"base.ts::Annotation": "EXTRACTED", "base.ts::Annotation.extend_": "EXTRACTED",
                           "area": "LOW", "base.ts::Logger": "EXTRACTED", "base.ts::Logger.info": "EXTRACTED"}}),
    ("a value whose class no statement names, or names two ways, stays a guess", {
        "types.ts": ("export class ZodSet {\n  max() { return 1; }\n  static create = (): ZodSet => new ZodSet();\n}\n"
                     "export class ZodTuple {\n  rest() { return 1; }\n}\n"
                     "export class Base {\n  pick(): ZodSet | ZodTuple { return new ZodSet(); }\n"
                     "  one(): ZodSet { return new ZodSet(); }\n"
                     "  get<T>(): T { return null as T; }\n}\n"
                     "export class Child extends Base {\n  one() { return anything(); }\n}\n"
                     "function anything(): any { return null; }\n"
                     "const setType = ZodSet.create;\n"
                     "const s = setType();\n"
                     "export function a(setType: () => ZodTuple) { return setType().rest(); }\n"
                     "export function b() { return new Base().pick().rest(); }\n"
                     "export function c() { return new Child().one().max(); }\n"
                     "export function d() { return new Base().get<ZodSet>().max(); }\n"
                     "export function e() {\n  const s = anything();\n  return s.max();\n}\n"
                     "export function f() { return s.max(); }\n"
                     "let later = ZodSet.create;\n"
                     "export function g() { return later().max(); }\n"),
     }, {"types.ts::a": {"setType": "LOW", "types.ts::ZodTuple.rest": "MEDIUM"},
         "types.ts::b": {"types.ts::Base": "EXTRACTED", "types.ts::Base.pick": "EXTRACTED",
                         "types.ts::ZodTuple.rest": "MEDIUM"},
         "types.ts::c": {"types.ts::Child": "EXTRACTED", "types.ts::Child.one": "EXTRACTED",
                         "types.ts::ZodSet.max": "MEDIUM"},
         "types.ts::d": {"types.ts::Base": "EXTRACTED", "types.ts::Base.get": "EXTRACTED",
                         "types.ts::ZodSet.max": "MEDIUM"},
         "types.ts::e": {"types.ts::anything": "EXTRACTED", "types.ts::ZodSet.max": "MEDIUM"},
         "types.ts::f": {"types.ts::ZodSet.max": "EXTRACTED"},
         "types.ts::g": {"later": "LOW", "types.ts::ZodSet.max": "MEDIUM"}}),
]


# A function defined inside a function, a test callback included, is a name
# there only: elsewhere the file's import or top-level definition of the
# name is what a bare call runs.
LOCAL_SCOPE_CASES = [
    ("a sibling callback's local function leaves the import to the others", {
        "vanilla.ts": "export const createStore = () => 0;\n",
        "a.test.ts": ('import { createStore } from "./vanilla";\n'
                      'it("x", () => {\n  const createStore = () => 1;\n  createStore();\n});\n'
                      'it("y", () => {\n  createStore();\n});\n'),
     }, {"a.test.ts::it:x@L2": {"a.test.ts::createStore": "EXTRACTED"},
         "a.test.ts::it:y@L6": {"vanilla.ts::createStore": "EXTRACTED"}}),
    ("a function declared in a callback is its name before it is written, and no other callback's", {
        "lib.ts": "export function helper() { return 0; }\n",
        "b.test.ts": ('import { helper } from "./lib";\n'
                      'describe("d", function () {\n  it("x", () => { helper(); });\n'
                      "  function helper() { return 1; }\n});\n"
                      'it("y", () => helper());\n'),
     }, {"b.test.ts::it:x@L3": {"b.test.ts::helper": "EXTRACTED"},
         "b.test.ts::it:y@L6": {"lib.ts::helper": "EXTRACTED"}}),
    ("a function of an anonymous callback at the top level is its name there, over a namespace import;"
     " a second of that name is named under the variable holding its callback", {
        "pull.ts": "export function pull() { return 0; }\n",
        "m.ts": ('import * as pull from "./pull";\n'
                 "export const zip = [1].map(() => {\n"
                 "  const pull = (n: number): number => (n ? [n].map(() => pull(n - 1))[0] : 0);\n"
                 "  return pull(1);\n});\n"
                 "export const other = [2].map(() => {\n  const pull = () => 2;\n  return pull();\n});\n"),
     }, {"m.ts": {"map": "LOW", "m.ts::pull": "EXTRACTED", "m.ts::other.pull": "EXTRACTED"},
         "m.ts::pull": {"map": "LOW", "m.ts::pull": "EXTRACTED"}, "m.ts::other.pull": {}}),
    ("same-named functions of anonymous callbacks each keep a body of their own", {
        "m.ts": ("export const step = (n: number) => n;\n"
                 "export const Proto = {\n  step() { return step(1); },\n};\n"
                 "const Anon = class {\n  static step = () => step(2);\n};\n"
                 "export function outer() {\n"
                 "  [1].map(() => { const go = () => 1; return go(); });\n"
                 "  [2].map(() => { const go = () => 2; return go(); });\n}\n"
                 "export function go() { return 3; }\n"
                 "export const later = dual(2, () => { const go = () => go2(); return go(); });\n"
                 "function go2() { return 4; }\n"),
        "use.ts": 'import { step } from "./m";\n\nexport function run() { return step(3); }\n',
     }, {"use.ts::run": {"m.ts::step": "EXTRACTED"}, "m.ts::step": {},
         "m.ts::Proto.step": {"m.ts::step": "EXTRACTED"}, "m.ts::Anon.step": {"m.ts::step": "EXTRACTED"},
         "m.ts::outer": {"map": "LOW", "m.ts::outer.go": "EXTRACTED", "m.ts::outer@L10.go": "EXTRACTED"},
         "m.ts::later.go": {"m.ts::go2": "EXTRACTED"}}),
    ("an arrow function whose body is a bare name takes no function's name", {
        "m.ts": ("export const early = [0].map(() => step);\n"
                 "export const run = [1].map(() => {\n  const step = () => 1;\n  return step();\n});\n"),
     }, {"m.ts": {"map": "LOW", "m.ts::step": "EXTRACTED"}}),
    ("a closure reaches the function a variable below it holds; a name only nested elsewhere, or only a type,"
     " is no function of the file", {
        "m.ts": ("export function other() {\n  const step = () => 2;\n  return step();\n}\n"
                 "export const run = () => {\n  const later = () => step();\n"
                 "  const step = () => 1;\n  return later();\n};\n"
                 "export type Failure = { message: string };\n"
                 "export function third(v: any) {\n  const [step] = v;\n  new Failure();\n  return step();\n}\n"),
     }, {"m.ts::other": {"m.ts::step": "EXTRACTED"}, "m.ts::later": {"m.ts::run.step": "EXTRACTED"},
         "m.ts::third": {"Failure": "LOW", "step": "LOW"}}),
    ("a function nested in a named function is no name of the file's other functions", {
        "lib.ts": "export function run() { return 0; }\n",
        "m.ts": ('import { run } from "./lib";\n'
                 "export function outer() {\n  const run = () => 1;\n  return run();\n}\n"
                 "export function other() { return run(); }\n"),
     }, {"m.ts::outer": {"m.ts::run": "EXTRACTED"}, "m.ts::other": {"lib.ts::run": "EXTRACTED"}}),
    ("two callbacks' local classes of one name: no call reaches the other's member as a fact", {
        "t.test.ts": ('it("one", () => {\n  class Test {\n    run() { return 1; }\n  }\n'
                      "  const t = new Test();\n  t.go();\n  const u: Test = t;\n  u.go();\n});\n"
                      'it("two", () => {\n  class Test {\n    go() { return 2; }\n  }\n'
                      "  new Test().go();\n});\n"),
     }, {"t.test.ts::it:one@L1": {"t.test.ts::Test": "EXTRACTED", "t.test.ts::Test.go": "MEDIUM"},
         "t.test.ts::it:two@L10": {"t.test.ts::Test": "EXTRACTED", "t.test.ts::Test.go": "MEDIUM"}}),
]

# A call into another module reaches what that module states: an alias of a
# static member (`export const number = NumberSchema.create`) is that member,
# through star exports, renaming exports and a namespace a module imports
# and exports by name; the class a call's stated return type names carries
# the chain on, also through a constant.
MODULE_TYPE_CASES = [
    ("a namespace's alias of a static member, then members of the class it returns", {
        "schemas.ts": ("export class NumberSchema {\n"
                       "  static create(): NumberSchema { return new NumberSchema(); }\n"
                       "  int(): NumberSchema { return this; }\n  positive() { return this; }\n}\n"
                       "export const number = NumberSchema.create;\n"),
        "index.ts": 'export * from "./schemas";\n',
        "use.ts": ('import * as s from "./index";\n'
                   "export function go() { return s.number().int().positive(); }\n"),
     }, {"use.ts::go": {"schemas.ts::NumberSchema.create": "EXTRACTED", "schemas.ts::NumberSchema.int": "EXTRACTED",
                        "schemas.ts::NumberSchema.positive": "EXTRACTED"}}),
    ("a renamed alias through a namespace exported by name, a constant, and inherited members", {
        "types.ts": ("export class ZodType {\n  parse(x: unknown) { return x; }\n"
                     "  optional(): ZodOptional { return new ZodOptional(); }\n}\n"
                     "export class ZodOptional extends ZodType {}\n"
                     "export class ZodString extends ZodType {\n"
                     "  static create = (): ZodString => new ZodString();\n"
                     "  min(n: number): this { return this; }\n}\n"
                     "const stringType = ZodString.create;\nexport { stringType as string };\n"),
        "external.ts": 'export * from "./types";\n',
        "index.ts": 'import * as z from "./external";\nexport { z };\n',
        "use.ts": ('import { z } from "./index";\nimport { string } from "./types";\n'
                   "const schema = z.string().min(1);\n"
                   "export function go() { return schema.optional().parse(1); }\n"
                   "export function bare() { return string().min(2); }\n"),
     }, {"use.ts": {"types.ts::ZodString.create": "EXTRACTED", "types.ts::ZodString.min": "EXTRACTED"},
         "use.ts::go": {"types.ts::ZodType.optional": "EXTRACTED", "types.ts::ZodType.parse": "EXTRACTED"},
         "use.ts::bare": {"types.ts::ZodString.create": "EXTRACTED", "types.ts::ZodString.min": "EXTRACTED"}}),
    ("a namespace a module exports by name, met through a star export, and a function's stated class", {
        "classic/schemas.ts": ("export function string(): ZodString { return new ZodString(); }\n"
                               "export class ZodString {\n  min(): ZodString { return this; }\n}\n"),
        "classic/index.ts": 'import * as z from "./schemas";\nexport { z };\n',
        "index.ts": 'export * from "./classic/index";\n',
        "use.ts": 'import { z } from "./index";\n\nexport function go() { return z.string().min(); }\n',
     }, {"use.ts::go": {"classic/schemas.ts::string": "EXTRACTED", "classic/schemas.ts::ZodString.min": "EXTRACTED"}}),
    ("a method that states no return type returns what all its return statements agree on", {
        "types.ts": ("export class ZodString {\n  static create = (): ZodString => new ZodString();\n"
                     "  _addCheck(n: number) { return new ZodString(); }\n"
                     "  min(n: number) { return this._addCheck(n); }\n"
                     "  max(n: number) {\n    if (n) {\n      return this;\n    }\n    return this;\n  }\n"
                     "  trim() {\n    const f = () => new ZodNumber();\n    if (f()) return this;\n"
                     "    return new ZodNumber();\n  }\n  finish() { return 1; }\n}\n"
                     "export class ZodNumber {\n  int() { return this; }\n}\n"
                     "const stringType = ZodString.create;\nexport { stringType as string };\n"),
        "use.ts": ('import * as z from "./types";\n\n'
                   "export function go() { return z.string().min(1).max(2).trim().finish(); }\n"),
     }, {"use.ts::go": {"types.ts::ZodString.create": "EXTRACTED", "types.ts::ZodString.min": "EXTRACTED",
                        "types.ts::ZodString.max": "EXTRACTED", "types.ts::ZodString.trim": "EXTRACTED",
                        "types.ts::ZodString.finish": "MEDIUM"}}),
    ("an alias that may change, a type the module imports, or a name hidden here, gives no chain", {
        "other.ts": "export class Shape {\n  area(): number { return 1; }\n}\n",
        "schemas.ts": ('import { Shape } from "./other";\n'
                       "export class NumberSchema {\n"
                       "  static create(): NumberSchema { return new NumberSchema(); }\n"
                       "  shape(): Shape { return new Shape(); }\n  int(): NumberSchema { return this; }\n}\n"
                       "export let number = NumberSchema.create;\n"
                       "export const num = NumberSchema.create;\n"),
        "use.ts": ('import * as s from "./schemas";\n'
                   "export function a() { return s.number().int(); }\n"
                   "export function b() { return s.num().shape().area(); }\n"
                   "export function c(s: any) { return s.num().int(); }\n"),
     }, {"use.ts::a": {"schemas.ts::number": "LOW", "schemas.ts::NumberSchema.int": "MEDIUM"},
         "use.ts::b": {"schemas.ts::NumberSchema.create": "EXTRACTED", "schemas.ts::NumberSchema.shape": "EXTRACTED",
                       "area": "LOW"},
         "use.ts::c": {"num": "LOW", "schemas.ts::NumberSchema.int": "MEDIUM"}}),
]


class JsCallTargets(TempDirTestCase):
    maxDiff = None

    def test_cases(self):
        self.check_cases(CASES)

    def test_local_definitions_are_scoped(self):
        self.check_cases(LOCAL_SCOPE_CASES)

    def test_calls_into_module_types(self):
        self.check_cases(MODULE_TYPE_CASES)

    def check_cases(self, cases):
        for number, (name, files, expected) in enumerate(cases):
            with self.subTest(name):
                store = build_call_store(self, files, f"repo{number}")
                try:
                    self.assertEqual({caller: calls_of(store, caller) for caller in expected}, expected)
                    # A trusted edge names a node, which has the name the source gives it.
                    for targets in expected.values():
                        for target, tier in targets.items():
                            if tier == "EXTRACTED":
                                node = store.get_node(target)
                                self.assertIsNotNone(node, target)
                                self.assertEqual(node.name, target.rsplit("::", 1)[1].rsplit(".", 1)[-1])
                finally:
                    store.close()


if __name__ == "__main__":
    unittest.main()
