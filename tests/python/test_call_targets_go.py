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

# A command with a method whose result is of the package's type, and a test
# helper type with methods of the names an outside type's value is called
# with.
ROOTED = COMMAND + "\nfunc (c *Command) Root() *Command { return c.parent }\n"
HELPER = ("package cobra\n\n"
          "type customMultiString []string\n\n"
          "func (s *customMultiString) String() string { return \"\" }\n"
          "func (s *customMultiString) SetOutput() {}\n")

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
        "command.go": COMMAND + ("\nfunc (c *Command) Walk() {\n\tsub := lookup()\n"
                                 "\tsub.Reset()\n\tsub.Walk()\n}\n"),
     }, "command.go::Command.Walk", {"lookup": "LOW", "command.go::Command.Reset": "MEDIUM", "Walk": "LOW"}),
    # A receiver whose type another file declares: a method's result, a
    # field, a package-level variable, an element of a slice or map.
    ("a call's result of an outside type gets no guess, of a repository type reaches its method", {
        "command.go": ROOTED,
        "completions_test.go": (HELPER + "\nfunc TestFlags(t *testing.T) {\n\trootCmd := &Command{}\n"
                                "\trootCmd.Flags().String(\"name\", \"\", \"usage\")\n"
                                "\trootCmd.flags.SetOutput()\n\trootCmd.Root().Reset()\n}\n"),
     }, "completions_test.go::TestFlags", {"command.go::Command.Flags": "EXTRACTED", "FlagSet::String": "LOW",
                                           "FlagSet::SetOutput": "LOW", "command.go::Command.Root": "EXTRACTED",
                                           "command.go::Command.Reset": "EXTRACTED"}),
    ("the same through another package's import of the package", {
        "command.go": ROOTED,
        "completions_test.go": HELPER,
        "doc/man.go": ("package doc\n\nimport \"github.com/spf13/cobra\"\n\n"
                       "func gen(cmd *cobra.Command) {\n\tcmd.Flags().String(\"x\", \"\", \"\")\n"
                       "\tcmd.Root().Reset()\n}\n"),
     }, "doc/man.go::gen", {"command.go::Command.Flags": "EXTRACTED", "FlagSet::String": "LOW",
                            "command.go::Command.Root": "EXTRACTED", "command.go::Command.Reset": "EXTRACTED"}),
    ("a variable of an outside package gets no guess", {
        "flag.go": "package pflag\n\ntype FlagSet struct{}\n\nfunc (f *FlagSet) Parsed() bool { return false }\n",
        "golangflag_test.go": ("package pflag\n\nimport goflag \"flag\"\n\n"
                               "func TestGoflags(t *testing.T) {\n\tgoflag.CommandLine.Parsed()\n}\n"),
     }, "golangflag_test.go::TestGoflags", {"Parsed": "LOW"}),
    ("one of several results, and an interface method's result, of an outside type gets no guess", {
        "fs.go": ("package afero\n\nimport \"os\"\n\n"
                  "type Fs interface {\n\tStat(name string) (os.FileInfo, error)\n}\n\n"
                  "type MemMapFs struct{}\n\nfunc NewMemMapFs() Fs { return &MemMapFs{} }\n"),
        "afero_test.go": ("package afero\n\ntype myFileInfo struct{}\n\n"
                          "func (m myFileInfo) Mode() int { return 0 }\n"
                          "func (m myFileInfo) String() string { return \"\" }\n"),
        "memmap_test.go": ("package afero\n\nfunc TestPermSet(t *testing.T) {\n\tfs := NewMemMapFs()\n"
                           "\ts, err := fs.Stat(\"x\")\n\ts.Mode().String()\n\terr.Error()\n}\n"),
     }, "memmap_test.go::TestPermSet", {"fs.go::NewMemMapFs": "EXTRACTED", "Stat": "LOW", "FileInfo::Mode": "LOW",
                                        "String": "LOW", "Error": "LOW"}),
    ("a type alias stands for its type; a name aliased in one file and declared in another for none", {
        "command.go": COMMAND,
        "alias.go": "package cobra\n\ntype Cmd = Command\n\nfunc get() *Cmd { return nil }\n",
        "watch.go": ("package cobra\n\nimport \"github.com/fsnotify/fsnotify\"\n\n"
                     "type watcher = fsnotify.Watcher\n\nfunc open() *watcher { return nil }\n"),
        "watch_wasm.go": ("package cobra\n\ntype watcher struct{}\n\n"
                          "func (w *watcher) Close() error { return nil }\n"),
        "use.go": "package cobra\n\nfunc use() {\n\tget().Reset()\n\topen().Close()\n}\n",
     }, "use.go::use", {"alias.go::get": "EXTRACTED", "command.go::Command.Reset": "EXTRACTED",
                        "watch.go::open": "EXTRACTED", "watch_wasm.go::watcher.Close": "MEDIUM"}),
    ("a package-level variable of another file", {
        "command.go": COMMAND,
        "vars.go": "package cobra\n\nvar defaultCmd = &Command{}\nvar other *Command\n",
        "run.go": "package cobra\n\nfunc run() {\n\tdefaultCmd.Reset()\n\tother.SetOutput()\n}\n",
     }, "run.go::run", {"command.go::Command.Reset": "EXTRACTED", "command.go::Command.SetOutput": "EXTRACTED"}),
    ("an element of a ranged or indexed slice or map", {
        "command.go": COMMAND + ("\nfunc (c *Command) Commands() []*Command { return nil }\n"
                                 "func (c *Command) ByName() map[string]*Command { return nil }\n"),
        "walk.go": ("package cobra\n\n"
                    "type Other struct{}\n\nfunc (o Other) Reset() {}\nfunc (o Other) SetOutput() {}\n\n"
                    "func walk(root *Command, all []*Command) {\n"
                    "\tfor _, sub := range root.Commands() {\n\t\tsub.Reset()\n\t}\n"
                    "\tfor name, cmd := range root.ByName() {\n\t\tcmd.SetOutput()\n\t\t_ = name\n\t}\n"
                    "\tfor i := range all {\n\t\tall[i].ArgsLenAtDash()\n\t}\n}\n"),
     }, "walk.go::walk", {"command.go::Command.Commands": "EXTRACTED", "command.go::Command.Reset": "EXTRACTED",
                          "command.go::Command.ByName": "EXTRACTED", "command.go::Command.SetOutput": "EXTRACTED",
                          "command.go::Command.ArgsLenAtDash": "EXTRACTED"}),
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
    ("of many folders of one name, an import names the longest its path ends with", {
        **{f"f{i}/util/u.go": "package util\n\nfunc Do() {}\n" for i in range(10)},
        "deep/f3/util/u.go": "package util\n\nfunc Do() {}\n",
        "cmd/main.go": ("package main\n\nimport \"example.com/m/deep/f3/util\"\n\n"
                        "func main() {\n\tutil.Do()\n}\n"),
     }, "cmd/main.go::main", {"deep/f3/util/u.go::Do": "EXTRACTED"}),
    ("a standard library import names no repository folder of its last name", {
        "errors/errors.go": "package errors\n\nfunc New(s string) error { return nil }\n",
        "http/client.go": ("package http\n\ntype Client struct{}\n\n"
                           "func (c *Client) Do() error { return nil }\n\nfunc Get() {}\n"),
        "cmd/main.go": ("package main\n\nimport (\n\t\"errors\"\n\t\"net/http\"\n\tmine \"example.com/m/errors\"\n)\n\n"
                        "func main() {\n\terrors.New(\"x\")\n\thttp.Get()\n\tvar c http.Client\n\tc.Do()\n"
                        "\tmine.New(\"y\")\n}\n"),
     }, "cmd/main.go::main", {"New": "LOW", "Get": "LOW", "Client::Do": "LOW", "errors/errors.go::New": "EXTRACTED"}),
    ("... unless the store is the standard library's own tree", {
        "unsafe/unsafe.go": "package unsafe\n\ntype Pointer *int\n",
        "errors/errors.go": "package errors\n\nfunc New(s string) error { return nil }\n",
        "fmt/print.go": "package fmt\n\nimport \"errors\"\n\nfunc Errorf() error { return errors.New(\"x\") }\n",
     }, "fmt/print.go::Errorf", {"errors/errors.go::New": "EXTRACTED"}),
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

    def follow_changes(self, store, steps):
        """Writes each (text of b.go, expected calls of a.go::run) of `steps`
        in turn, stores the changed file and post-processes it."""
        root = self.path("repo")
        for text, expected in steps:
            with open(f"{root}/b.go", "w") as f:
                f.write(text)
            store.store_changed_rust_owned_files(root, ["b.go"])
            json.loads(store.run_post_processing_json("test", "[]", "[]", 1, ["b.go"]))
            self.assertEqual(calls_of(store, "a.go::run"), expected)

    def test_a_receiver_follows_the_declarations_of_other_files_as_they_change(self):
        """The file declaring a method's result changes after the caller's
        was stored: the call on that result reaches the type's method, gets
        no guess once the result is of an outside type, is a guess once the
        method is gone, and reaches the method again."""
        files = {"a.go": "package p\n\nfunc run(c *Command) {\n\tc.Root().Reset()\n}\n",
                 "b.go": ("package p\n\ntype Command struct{}\n\n"
                          "func (c *Command) Root() *Command { return c }\nfunc (c *Command) Reset() {}\n")}
        store = build_call_store(self, files)
        resolved = {"b.go::Command.Root": "EXTRACTED", "b.go::Command.Reset": "EXTRACTED"}
        try:
            self.assertEqual(calls_of(store, "a.go::run"), resolved)
            steps = [(files["b.go"].replace("package p\n", "package p\n\nimport \"flag\"\n")
                      .replace("Root() *Command { return c }", "Root() *flag.FlagSet { return nil }"),
                      {"b.go::Command.Root": "EXTRACTED", "FlagSet::Reset": "LOW"}),
                     (files["b.go"].replace("func (c *Command) Root() *Command { return c }\n", ""),
                      {"Command::Root": "LOW", "b.go::Command.Reset": "MEDIUM"}),
                     (files["b.go"], resolved)]
            self.follow_changes(store, steps)
        finally:
            store.close()

    def test_a_store_updated_file_by_file_follows_the_package(self):
        """The callee's file changes after the caller's was stored: the edge
        follows the definition away and back, as a store built at once."""
        files = {"a.go": "package p\n\nfunc run() {\n\thelper()\n}\n",
                 "b.go": "package p\n\nfunc helper() {}\n"}
        store = build_call_store(self, files)
        try:
            self.assertEqual(calls_of(store, "a.go::run"), {"b.go::helper": "EXTRACTED"})
            steps = [("package p\n\nfunc renamed() {}\n", {"helper": "LOW"}),
                     ("package p\n\nfunc helper() {}\n", {"b.go::helper": "EXTRACTED"})]
            self.follow_changes(store, steps)
        finally:
            store.close()


if __name__ == "__main__":
    unittest.main()
