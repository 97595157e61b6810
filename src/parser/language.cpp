// language.cpp: the suffix table and the shebang fallback.
#include "parser/language.h"

#include <optional>

#include "parser/shebang.h"
#include "parser/text.h"

namespace holvek::parser {

namespace {

// One table serves both directions: language_for_path searches it by suffix, while language_name
// indexes it by the enum value, so a row out of place would give other languages the wrong name.
struct Row {
  Language lang;
  const char* name;
  // Refers to an array it does not own; the arrays behind kRows live as long as kRows does.
  std::initializer_list<const char*> suffixes;
};

// Rows in enumeration order; suffixes tested top to bottom, left to right.
const Row kRows[] = {
    {Language::Markdown, "markdown", {".md", ".markdown"}},
    {Language::Terraform, "terraform",
     {".tf", ".tfvars", ".tftest.hcl", ".tfcomponent.hcl", ".tfdeploy.hcl", ".tfquery.hcl", ".tf.json",
      ".tfvars.json"}},
    {Language::Rust, "rust", {".rs"}},
    {Language::Python, "python", {".py"}},
    {Language::Notebook, "", {".ipynb"}},
    {Language::JavaScript, "javascript", {".js", ".jsx", ".mjs"}},
    {Language::TypeScript, "typescript", {".ts", ".astro"}},
    {Language::Tsx, "tsx", {".tsx"}},
    {Language::Bash, "bash", {".sh", ".bash", ".zsh", ".ksh"}},
    {Language::Go, "go", {".go"}},
    {Language::Java, "java", {".java"}},
    {Language::Ruby, "ruby", {".rb"}},
    {Language::CSharp, "csharp", {".cs"}},
    {Language::Php, "php", {".php"}},
    {Language::Kotlin, "kotlin", {".kt", ".kts"}},
    {Language::Scala, "scala", {".scala"}},
    {Language::Solidity, "solidity", {".sol"}},
    {Language::Dart, "dart", {".dart"}},
    {Language::Lua, "lua", {".lua"}},
    {Language::Luau, "luau", {".luau"}},
    {Language::C, "c", {".c", ".h", ".xs"}},
    {Language::Cpp, "cpp", {".cpp", ".cc", ".cxx", ".hpp"}},
    {Language::ObjC, "objc", {".m"}},
    {Language::Elixir, "elixir", {".ex", ".exs"}},
    {Language::GDScript, "gdscript", {".gd"}},
    {Language::R, "r", {".r"}},
    {Language::Julia, "julia", {".jl"}},
    {Language::Perl, "perl", {".pl", ".pm", ".t"}},
    {Language::Vue, "vue", {".vue"}},
    {Language::Svelte, "svelte", {".svelte"}},
    {Language::Zig, "zig", {".zig"}},
    {Language::PowerShell, "powershell", {".ps1", ".psm1", ".psd1"}},
    {Language::Swift, "swift", {".swift"}},
};

// The last component, ignoring trailing "/" and "." components; none for
// an empty path, separators only, or a last component "..".
std::optional<std::string_view> file_name(std::string_view path) {
  for (;;) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    if (path.empty()) return std::nullopt;
    size_t slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // Dropping the "." leaves a trailing "/" for the next round to strip: "a/b/." becomes "a/b/",
    // then "a/b", and yields "b".
    if (last == ".") {
      path.remove_suffix(1);
      continue;
    }
    if (last == "..") return std::nullopt;
    return last;
  }
}

}  // namespace

std::string_view language_name(Language lang) {
  // Unsupported has no row, so it must be turned away before the value is used as an index.
  if (lang == Language::Unsupported) return {};
  return kRows[static_cast<size_t>(lang)].name;
}

// Notebook shares Python's slot, so each language after it moves down by one to keep the slots
// without a gap: Python and Notebook both give 3, and JavaScript, value 5, gives 4. This relies on
// Notebook coming directly after Python in the enumeration.
int parser_slot(Language lang) {
  int v = static_cast<int>(lang);
  if (lang == Language::Unsupported) return -1;
  if (v <= static_cast<int>(Language::Python)) return v;
  if (lang == Language::Notebook) return static_cast<int>(Language::Python);
  return v - 1;
}

// The suffix decides first, whatever the source holds; the source's shebang is consulted only when
// no suffix matches and the name has no extension.
Language language_for_path(std::string_view path, std::string_view source) {
  for (const Row& row : kRows) {
    for (const char* suffix : row.suffixes) {
      if (ends_with_ignore_ascii_case(path, suffix)) return row.lang;
    }
  }
  auto name = file_name(path);
  // A dot past the first character counts as an unknown extension, so "notes.txt" ends here even
  // if it starts with a shebang. The search starts at 1 so that a dotfile such as ".profile" still
  // reaches the shebang check.
  if (name && name->size() > 1 && name->find('.', 1) != std::string_view::npos) return Language::Unsupported;
  auto interpreter = language_for_shebang(source);
  if (!interpreter) return Language::Unsupported;
  const std::pair<std::string_view, Language> kShebang[] = {
      {"python", Language::Python}, {"javascript", Language::JavaScript}, {"bash", Language::Bash},
      {"ruby", Language::Ruby},     {"php", Language::Php},               {"lua", Language::Lua},
      {"r", Language::R},           {"perl", Language::Perl},
  };
  for (auto [n, lang] : kShebang) {
    if (*interpreter == n) return lang;
  }
  // An interpreter was recognised but has no entry in kShebang.
  return Language::Unsupported;
}

}  // namespace holvek::parser
