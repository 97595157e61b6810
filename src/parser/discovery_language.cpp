// discovery_language.cpp: the language that discovery recognises for a
// file, and the binary-content test.
//
// Discovery keeps its own table of extensions (a file's language is
// settled again, by the parser's language table, when it is parsed): a
// compound Terraform suffix first, then the lower-cased extension; a file
// without an extension is recognised by its "#!" line.
#include "parser/discovery.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <unordered_map>

#include "core/file_io.h"
#include "core/utf8.h"
#include "parser/shebang.h"

namespace holvek::parser {

namespace {

constexpr size_t kShebangReadBytes = 256;
constexpr size_t kBinaryProbeBytes = 8192;

const std::unordered_map<std::string_view, std::string_view>& extension_map() {
  static const std::unordered_map<std::string_view, std::string_view> map = {
      {".py", "python"},        {".js", "javascript"},   {".jsx", "javascript"}, {".mjs", "javascript"},
      {".ts", "typescript"},    {".astro", "typescript"}, {".tsx", "tsx"},       {".go", "go"},
      {".rs", "rust"},          {".java", "java"},       {".cs", "csharp"},      {".rb", "ruby"},
      {".cpp", "cpp"},          {".cc", "cpp"},          {".cxx", "cpp"},        {".hpp", "cpp"},
      {".c", "c"},              {".h", "c"},             {".xs", "c"},           {".kt", "kotlin"},
      {".kts", "kotlin"},       {".swift", "swift"},     {".php", "php"},        {".scala", "scala"},
      {".sol", "solidity"},     {".vue", "vue"},         {".dart", "dart"},      {".r", "r"},
      {".pl", "perl"},          {".pm", "perl"},         {".t", "perl"},         {".lua", "lua"},
      {".luau", "luau"},        {".m", "objc"},          {".sh", "bash"},        {".bash", "bash"},
      {".zsh", "bash"},         {".ksh", "bash"},        {".ex", "elixir"},      {".exs", "elixir"},
      {".ipynb", "notebook"},   {".zig", "zig"},         {".ps1", "powershell"}, {".psm1", "powershell"},
      {".psd1", "powershell"},  {".svelte", "svelte"},   {".jl", "julia"},       {".gd", "gdscript"},
      {".tf", "terraform"},     {".tfvars", "terraform"}, {".md", "markdown"},   {".markdown", "markdown"},
  };
  return map;
}

constexpr std::string_view kTerraformCompoundSuffixes[] = {
    ".tftest.hcl", ".tfcomponent.hcl", ".tfdeploy.hcl", ".tfquery.hcl", ".tf.json", ".tfvars.json",
};

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The last component of `path`, ignoring trailing "/" and "." components;
// nullopt for "..", an empty path or one of separators only.
std::optional<std::string_view> file_name_of(std::string_view path) {
  while (true) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    size_t slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last == "." && slash != std::string_view::npos) {
      path = path.substr(0, slash);
      continue;
    }
    if (last.empty() || last == "." || last == "..") return std::nullopt;
    return last;
  }
}

// One read of at most `limit` bytes from the start of the file.
std::optional<std::string> read_head(const std::string& full_path, size_t limit) {
  if (path_has_nul(full_path)) return std::nullopt;
  int fd;
  do {
    fd = ::open(full_path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  std::string head(limit, '\0');
  ssize_t n;
  do {
    n = ::read(fd, head.data(), limit);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n < 0) return std::nullopt;
  head.resize(static_cast<size_t>(n));
  return head;
}

}  // namespace

std::optional<std::string_view> language_for_file_name(std::string_view file_name) {
  if (utf8_valid(file_name)) {
    std::string lower = ascii_lower(file_name);
    for (std::string_view suffix : kTerraformCompoundSuffixes)
      if (std::string_view(lower).ends_with(suffix)) return "terraform";
  }
  size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string key = ascii_lower(file_name.substr(dot));
  auto it = extension_map().find(key);
  if (it == extension_map().end()) return std::nullopt;
  return it->second;
}

std::optional<std::string_view> is_parseable_path(const std::string& full_path) {
  std::optional<std::string_view> name = file_name_of(full_path);
  if (name) {
    size_t dot = name->rfind('.');
    bool has_extension = dot != std::string_view::npos && dot != 0;
    if (has_extension) return language_for_file_name(*name);
  }
  auto head = read_head(full_path, kShebangReadBytes);
  if (!head) return std::nullopt;
  return language_for_shebang(*head);
}

bool is_binary_file(const std::string& full_path) {
  auto head = read_head(full_path, kBinaryProbeBytes);
  if (!head) return true;
  return head->find('\0') != std::string::npos;
}

}  // namespace holvek::parser
