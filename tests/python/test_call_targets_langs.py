"""Where a call lands in a built store, by the shape of the call, in Java,
C#, Kotlin, Rust, PHP, Ruby, Lua, Dart and Julia: a static call on another
class, a member of a value of unknown class, a bare call, this/self and
super, a module's function, and a name that hides a module. Each case is a
small repository, built and post-processed in full; the CALLS edges of one
caller are compared, with their tiers, against what the language runs. A
call the store cannot place keeps its name as written and ends LOW."""

import unittest

from helpers import TempDirTestCase, check_call_cases

BAG = ("import java.util.Objects;\n\n"
       "public class Bag {\n"
       "  private Item item;\n  private Object other;\n\n"
       "  public boolean equals(Object o) { return Objects.equals(item, o); }\n"
       "  public int size() { return count(); }\n"
       "  int count() { return 0; }\n"
       "  void add(Item it) {\n    it.touch();\n    this.count();\n    new Item().touch();\n  }\n"
       "  void clear() { other.clear(); }\n"
       "}\n\n"
       "class Item {\n  void touch() {}\n}\n\n"
       "class Sack extends Bag {\n  int size() { return super.size(); }\n}\n")

# language -> [(name, files, caller, {target: tier})]
CASES = {
    "java": [
        ("a static call on a platform class is not the caller itself",
         {"Bag.java": BAG}, "Bag.java::Bag.equals", {"equals": "LOW"}),
        ("a bare call is a method of the class", {"Bag.java": BAG}, "Bag.java::Bag.size",
         {"Bag.java::Bag.count": "EXTRACTED"}),
        ("a parameter of a declared class, this, and a new object", {"Bag.java": BAG}, "Bag.java::Bag.add",
         {"Bag.java::Item": "EXTRACTED", "Bag.java::Item.touch": "EXTRACTED", "Bag.java::Bag.count": "EXTRACTED"}),
        ("a member of a value of unknown class is not the caller", {"Bag.java": BAG}, "Bag.java::Bag.clear",
         {"clear": "LOW"}),
        ("super is the base's method", {"Bag.java": BAG}, "Bag.java::Sack.size", {"Bag.java::Bag.size": "EXTRACTED"}),
    ],
    "csharp": [
        ("a platform class's method is not the caller itself", {
            "Calc.cs": ("using System;\n\npublic class Calc {\n"
                        "  public int Max(int a, int b) { return Math.Max(a, b); }\n}\n"),
         }, "Calc.cs::Calc.Max", {"Max": "LOW"}),
        ("base is the base class's method, a bare name the class's", {
            "Shapes.cs": ("public class Shape {\n  public virtual void Draw() {}\n  public void Log() {}\n}\n\n"
                          "public class Circle : Shape {\n"
                          "  public override void Draw() {\n    base.Draw();\n    Log();\n  }\n}\n"),
         }, "Shapes.cs::Circle.Draw", {"Shapes.cs::Shape.Draw": "EXTRACTED", "Shapes.cs::Shape.Log": "EXTRACTED"}),
        ("a member of a value of unknown type is not the caller", {
            "Sink.cs": "public class Sink {\n  public void Flush(object o) { o.Flush(); }\n}\n",
         }, "Sink.cs::Sink.Flush", {"Flush": "LOW"}),
    ],
    "kotlin": [
        ("this and super", {
            "Shapes.kt": ("open class Shape {\n  open fun draw() {}\n}\n\n"
                          "class Circle : Shape() {\n  fun fill() {}\n"
                          "  override fun draw() {\n    super.draw()\n    this.fill()\n  }\n}\n"),
         }, "Shapes.kt::Circle.draw", {"Shapes.kt::Shape.draw": "EXTRACTED", "Shapes.kt::Circle.fill": "EXTRACTED"}),
        ("a member of another value is not the caller", {
            "Node.kt": "class Node {\n  fun close(other: Any) {\n    other.close()\n  }\n}\n",
         }, "Node.kt::Node.close", {"close": "LOW"}),
    ],
    "rust": [
        ("a field's method is no method of Self; Self:: names the impl's type", {
            "stack.rs": ("pub struct Stack { items: Vec<i32> }\n\n"
                         "impl Stack {\n"
                         "    pub fn new() -> Self { Stack { items: Vec::new() } }\n"
                         "    pub fn push(&mut self, x: i32) { self.items.push(x); }\n"
                         "    pub fn fresh() -> Self { Self::new() }\n"
                         "    pub fn twice(&mut self) { self.push(1); }\n"
                         "}\n"),
         }, "stack.rs::Stack.push", {"push": "LOW"}),
        ("Self:: and self. name the impl's methods", {
            "stack.rs": ("pub struct Stack { items: Vec<i32> }\n\n"
                         "impl Stack {\n"
                         "    pub fn new() -> Self { Stack { items: Vec::new() } }\n"
                         "    pub fn push(&mut self, x: i32) { self.items.push(x); }\n"
                         "    pub fn fresh(&mut self) -> Self { self.push(1); Self::new() }\n"
                         "}\n"),
         }, "stack.rs::Stack.fresh", {"stack.rs::Stack.push": "EXTRACTED", "stack.rs::Stack.new": "EXTRACTED"}),
    ],
    "php": [
        ("$this, parent, a declared class, a function and another object", {
            "shop.php": ("<?php\nclass Util {\n  public static function clean() {}\n}\n"
                         "class Base {\n  public function save() {}\n}\n"
                         "class Cart extends Base {\n  public function total() {}\n"
                         "  public function save() {\n    $this->total();\n    parent::save();\n"
                         "    Util::clean();\n    strlen('a');\n  }\n}\n"),
         }, "shop.php::Cart.save", {"shop.php::Cart.total": "EXTRACTED", "shop.php::Base.save": "MEDIUM",
                                    "shop.php::Util.clean": "EXTRACTED", "strlen": "LOW"}),
        ("a member of another object is not the caller", {
            "repo.php": "<?php\nclass Repo {\n  public function save() {\n    $this->db->save();\n  }\n}\n",
         }, "repo.php::Repo.save", {"save": "LOW"}),
    ],
    "ruby": [
        ("an implicit call, self, a core class and another object", {
            "report.rb": ("class Report\n  def helper(x)\n    x\n  end\n\n"
                          "  def self.build\n    new\n  end\n\n"
                          "  def run(other)\n    helper(1)\n    Report.build\n"
                          "    File.read('x')\n    other.run(1)\n  end\nend\n"),
         }, "report.rb::Report.run", {"report.rb::Report.helper": "EXTRACTED", "report.rb::Report.build": "EXTRACTED",
                                      "read": "LOW", "run": "LOW"}),
    ],
    "lua": [
        ("a module bound inside a function ends with it", {
            "m.lua": ("local function load()\n  local M = require('mymod')\n  return M.get()\nend\n\n"
                      "local M = {}\n\nfunction M.get()\n  return 1\nend\n\n"
                      "function M.run()\n  return M.get()\nend\n\nreturn M\n"),
         }, "m.lua::M.run", {"m.lua::M.get": "EXTRACTED"}),
        ("inside the function it is the module", {
            "m.lua": ("local function load()\n  local M = require('mymod')\n  return M.get()\nend\n\n"
                      "local M = {}\n\nfunction M.get()\n  return 1\nend\n\nreturn M\n"),
         }, "m.lua::load", {"get": "LOW"}),
        ("a parameter hides a required module; a library table is not the file's", {
            "m.lua": ("local json = require('json')\nlocal M = {}\n\n"
                      "function M.format(s)\n  return s\nend\n\n"
                      "function M.show(json)\n  json.decode()\n  return string.format('%d', 1)\nend\n\nreturn M\n"),
         }, "m.lua::M.show", {"decode": "LOW", "format": "LOW"}),
        ("a bare call never reaches a table's function", {
            "m.lua": ("local M = {}\n\nfunction M.helper()\n  return 1\nend\n\n"
                      "local function run()\n  return helper()\nend\n\nreturn M\n"),
         }, "m.lua::run", {"helper": "LOW"}),
        ("a local holding a table's function is that function", {
            "m.lua": ("local json = require('json')\nlocal M = {}\n\n"
                      "function M.list(t)\n  return t\nend\n\n"
                      "local list = M.list\nlocal insert = table.insert\nlocal decode = json.decode\n\n"
                      "function M.f()\n  insert({}, 1)\n  decode('x')\n  return list{}\nend\n\nreturn M\n"),
         }, "m.lua::M.f", {"m.lua::M.list": "EXTRACTED", "insert": "LOW", "decode": "LOW"}),
        ("a string's or file's method is built in, never a guess; on self the table's own", {
            "doc.lua": ("local Doc = {}\n\n"
                        "function Doc:match(p)\n  return p\nend\n\n"
                        "function Doc:close()\n  return 1\nend\n\n"
                        "function Doc:render()\n  return 1\nend\n\n"
                        "function Doc:check(s, f, view)\n  f:close()\n  view:render()\n"
                        "  return s:match('%d'), self:match('x')\nend\n\nreturn Doc\n"),
         }, "doc.lua::Doc.check", {"close": "LOW", "doc.lua::Doc.render": "MEDIUM", "match": "LOW",
                                   "doc.lua::Doc.match": "EXTRACTED"}),
    ],
    "dart": [
        ("a function reached through the prefix of a repository import", {
            "util.dart": "int helper() => 1;\n",
            "main.dart": ("import 'util.dart' as u;\n\n"
                          "int helper() => 2;\n\n"
                          "class App {\n  int helper() => 3;\n  int run() {\n    return u.helper();\n  }\n}\n"),
         }, "main.dart::App.run", {"util.dart::helper": "EXTRACTED"}),
        ("this and super", {
            "shapes.dart": ("class Shape {\n  void draw() {}\n}\n\n"
                            "class Circle extends Shape {\n  void fill() {}\n"
                            "  void draw() {\n    super.draw();\n    this.fill();\n  }\n}\n"),
         }, "shapes.dart::Circle.draw", {"shapes.dart::Shape.draw": "EXTRACTED",
                                         "shapes.dart::Circle.fill": "EXTRACTED"}),
    ],
    "julia": [
        ("a function of an imported module is not the file's own", {
            "run.jl": "import Base\n\nfunction exit(code)\n    Base.exit(code)\nend\n",
         }, "run.jl::exit", {"exit": "LOW"}),
    ],
}



class CallTargetsByLanguage(TempDirTestCase):
    def check(self, language):
        check_call_cases(self, CASES[language])

    def test_java(self):
        self.check("java")

    def test_csharp(self):
        self.check("csharp")

    def test_kotlin(self):
        self.check("kotlin")

    def test_rust(self):
        self.check("rust")

    def test_php(self):
        self.check("php")

    def test_ruby(self):
        self.check("ruby")

    def test_lua(self):
        self.check("lua")

    def test_dart(self):
        self.check("dart")

    def test_julia(self):
        self.check("julia")


if __name__ == "__main__":
    unittest.main()
