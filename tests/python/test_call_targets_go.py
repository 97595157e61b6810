"""Where a Go call lands in a built store: the files of one folder form a
package, a selector call's receiver decides whose method it is, and a name
bound in a function hides an import of the same name. Each case is a small
repository, built and post-processed in full; the CALLS edges of one caller
are compared, with their tiers, against what the Go compiler would run."""

import json
import unittest

import holvek._core as core  # before sqlite3: both then use the SQLite holvek ships
from helpers import TempDirTestCase, build_call_store, calls_of, check_call_cases

COMMAND = ("package cobra\n\n"
           "import \"github.com/spf13/pflag\"\n\n"
           "type Command struct {\n\tflags *pflag.FlagSet\n\tparent *Command\n}\n\n"
           "func (c *Command) Flags() *pflag.FlagSet { return c.flags }\n"
           "func (c *Command) SetOutput() {}\n"
           "func (c *Command) ArgsLenAtDash() int { return c.Flags().ArgsLenAtDash() }\n"
           "func (c *Command) Reset() {\n\tc.flags.SetOutput()\n\tc.parent.Reset()\n}\n")

# (name, files, caller, {target: tier}): every CALLS edge of `caller`. A
# call the store cannot place keeps its name as written and ends LOW.
CASES = [
    ("a function of another file of the package", {
        "command_test.go": "package cobra\n\nfunc executeCommand(root *Command) error { return nil }\n",
        "completions_test.go": ("package cobra\n\n"
                                "func TestComplete(t *testing.T) {\n\texecuteCommand(nil)\n}\n"),
     }, "completions_test.go::TestComplete", {"command_test.go::executeCommand": "EXTRACTED"}),
    ("a conversion to a type of another file", {
        "types.go": "package shapes\n\ntype Celsius float64\n",
        "use.go": "package shapes\n\nfunc warm() Celsius { return Celsius(20) }\n",
     }, "use.go::warm", {"types.go::Celsius": "EXTRACTED"}),
    ("the receiver's method, declared in another file", {
        "command.go": "package cobra\n\ntype Command struct{}\n",
        "run.go": ("package cobra\n\n"
                   "func (c *Command) Execute() error { return c.execute() }\n"),
        "exec.go": ("package cobra\n\n"
                    "type Other struct{}\n\n"
                    "func (o *Other) execute() error { return nil }\n"
                    "func (c *Command) execute() error { return nil }\n"),
     }, "run.go::Command.Execute", {"exec.go::Command.execute": "EXTRACTED"}),
    ("a method of the receiver's type, not a same-named one of the caller's file", {
        "a.go": "package p\n\ntype A struct{}\n\nfunc (a A) Name() string { return \"a\" }\n",
        "b.go": ("package p\n\ntype B struct{}\n\n"
                 "func (b B) Name() string { return \"b\" }\n"
                 "func (b B) Both(a A) string { return a.Name() + b.Name() }\n"),
     }, "b.go::B.Both", {"a.go::A.Name": "EXTRACTED", "b.go::B.Name": "EXTRACTED"}),
    ("a selector call on a value reaches its method, never the top-level function", {
        "v.go": ("package v\n\ntype V struct{}\n\n"
                 "func (v *V) Get() int { return 1 }\n\n"
                 "func Get() int {\n\tv := &V{}\n\treturn v.Get()\n}\n"),
     }, "v.go::Get", {"v.go::V.Get": "EXTRACTED"}),
    ("the value's type: composite literal, new, declared variable, parameter", {
        "v.go": ("package v\n\ntype V struct{}\n\nfunc (v V) One() {}\nfunc (v V) Two() {}\n"
                 "func (v V) Three() {}\nfunc (v V) Four() {}\n\n"
                 "func use(p *V) {\n\ta := V{}\n\tb := new(V)\n\tvar c V\n"
                 "\ta.One()\n\tb.Two()\n\tc.Three()\n\tp.Four()\n}\n"),
     }, "v.go::use", {"v.go::V.One": "EXTRACTED", "v.go::V.Two": "EXTRACTED", "new": "LOW",
                      "v.go::V.Three": "EXTRACTED", "v.go::V.Four": "EXTRACTED"}),
    ("a field's type decides: a flag set's method is none of the command's, the parent's is", {
        "command.go": COMMAND,
     }, "command.go::Command.Reset", {"FlagSet::SetOutput": "LOW", "command.go::Command.Reset": "EXTRACTED"}),
    ("a method's result type decides: not the caller itself", {
        "command.go": COMMAND,
     }, "command.go::Command.ArgsLenAtDash", {"command.go::Command.Flags": "EXTRACTED",
                                              "FlagSet::ArgsLenAtDash": "LOW"}),
    ("a member of a value of unknown type is a guess, never the caller itself", {
        "command.go": COMMAND + ("\nfunc (c *Command) Walk(all []*Command) {\n\tfor _, sub := range all {\n"
                                 "\t\tsub.Reset()\n\t\tsub.Walk(nil)\n\t}\n}\n"),
     }, "command.go::Command.Walk", {"command.go::Command.Reset": "MEDIUM", "Walk": "LOW"}),
    ("a local variable hides an imported package of its name", {
        "html.go": ("package ssa\n\nimport \"html\"\n\n"
                    "type W struct{}\n\nfunc (w W) start() {}\n\n"
                    "func write() {\n\thtml := W{}\n\thtml.start()\n}\n\n"
                    "func escape() string { return html.EscapeString(\"<\") }\n"),
     }, "html.go::write", {"html.go::W.start": "EXTRACTED"}),
    ("the import is back where the local's block ends", {
        "html.go": ("package ssa\n\nimport \"html\"\n\n"
                    "type W struct{}\n\nfunc (w W) EscapeString(s string) string { return s }\n\n"
                    "func write(ok bool) string {\n\tif ok {\n\t\thtml := W{}\n\t\thtml.EscapeString(\"a\")\n\t}\n"
                    "\treturn html.EscapeString(\"<\")\n}\n"),
     }, "html.go::write", {"html.go::W.EscapeString": "EXTRACTED", "EscapeString": "LOW"}),
    ("a parameter named like a package is a value, not the package", {
        "p.go": ("package p\n\nimport \"strings\"\n\n"
                 "type Joiner struct{}\n\nfunc (j Joiner) Join() string { return \"\" }\n\n"
                 "func join(strings Joiner) string { return strings.Join() }\n"),
     }, "p.go::join", {"p.go::Joiner.Join": "EXTRACTED"}),
    ("a function value bound in the function names no definition", {
        "f.go": ("package f\n\nfunc run() {}\nfunc step() {}\n\n"
                 "func loop(step func()) {\n\trun := func() {}\n\trun()\n\tstep()\n}\n"),
     }, "f.go::loop", {"run": "LOW", "step": "LOW"}),
    ("a bare call never reaches a method", {
        "m.go": ("package m\n\ntype T struct{}\n\nfunc (t T) close() {}\n\n"
                 "func shutdown() {\n\tclose(nil)\n}\n"),
     }, "m.go::shutdown", {"close": "LOW"}),
    ("an external test package sees only what it imports", {
        "lib.go": "package lib\n\nfunc helper() {}\n",
        "lib_test.go": "package lib_test\n\nfunc TestHelper(t *testing.T) {\n\thelper()\n}\n",
     }, "lib_test.go::TestHelper", {"helper": "LOW"}),
    ("another folder is another package", {
        "a/util.go": "package util\n\nfunc Clean() {}\n",
        "b/util.go": "package util\n\nfunc use() {\n\tClean()\n}\n",
     }, "b/util.go::use", {"Clean": "LOW"}),
    ("a name two files define (one per platform) is no known target", {
        "open_unix.go": "package fs\n\nfunc openFile() {}\n",
        "open_windows.go": "package fs\n\nfunc openFile() {}\n",
        "fs.go": "package fs\n\nfunc Open() {\n\topenFile()\n}\n",
     }, "fs.go::Open", {"openFile": "LOW"}),
    ("an import names the package of the longest folder its path ends with, else the root's of its name", {
        "x/util/u.go": "package util\n\nfunc Do() {}\n",
        "util/u.go": "package util\n\nfunc Do() {}\n",
        "lib.go": "package lib\n\nfunc Root() {}\n",
        "dup/a.go": "package dup\n\nfunc D() {}\n",
        "dup/b.go": "package other\n\nfunc D() {}\n",
        "cmd/main.go": ("package main\n\nimport (\n\t\"example.com/m/x/util\"\n\t\"example.com/lib\"\n"
                        "\t\"example.com/m/dup\"\n)\n\nfunc main() {\n\tutil.Do()\n\tlib.Root()\n\tdup.D()\n}\n"),
     }, "cmd/main.go::main", {"x/util/u.go::Do": "EXTRACTED", "lib.go::Root": "EXTRACTED", "D": "LOW"}),
    ("a type parameter is no type of the package", {
        "g.go": ("package g\n\ntype T struct{}\n\nfunc (t T) Len() int { return 0 }\n\n"
                 "func size[T interface{ Len() int }](x T) int { return x.Len() }\n"),
     }, "g.go::size", {"g.go::T.Len": "MEDIUM"}),
]



class GoCallTargets(TempDirTestCase):
    def test_cases(self):
        check_call_cases(self, CASES)

    def test_the_file_names_its_package(self):
        store = build_call_store(self, {"cmd/tool/main.go": "package main\n\nfunc main() {}\n",
                               "root.go": "package cobra\n"})
        try:
            self.assertEqual(store.get_node("cmd/tool/main.go").extra, {"namespaces": ["cmd/tool/main"]})
            self.assertEqual(store.get_node("root.go").extra, {"namespaces": ["./cobra"]})
        finally:
            store.close()

    def test_a_store_updated_file_by_file_follows_the_package(self):
        """The callee's file changes after the caller's was stored: the edge
        follows the definition away and back, as a store built at once."""
        files = {"a.go": "package p\n\nfunc run() {\n\thelper()\n}\n",
                 "b.go": "package p\n\nfunc helper() {}\n"}
        store = build_call_store(self, files)
        root = self.path("repo")
        try:
            self.assertEqual(calls_of(store, "a.go::run"), {"b.go::helper": "EXTRACTED"})
            steps = [("package p\n\nfunc renamed() {}\n", {"helper": "LOW"}),
                     ("package p\n\nfunc helper() {}\n", {"b.go::helper": "EXTRACTED"})]
            for text, expected in steps:
                with open(f"{root}/b.go", "w") as f:
                    f.write(text)
                store.store_changed_rust_owned_files(root, ["b.go"])
                json.loads(store.run_post_processing_json("test", "[]", "[]", 1, ["b.go"]))
                self.assertEqual(calls_of(store, "a.go::run"), expected)
        finally:
            store.close()


if __name__ == "__main__":
    unittest.main()
