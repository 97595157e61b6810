// ipynb_reader.cpp: notebook language and code cells of an .ipynb file.
#include "parser/ipynb_reader.h"

#include <initializer_list>
#include <optional>

#include "core/json_value.h"
#include "core/unicode_space.h"

namespace holvek::parser {

namespace {

// The string at doc[a][b][c], through objects only.
std::optional<std::string> string_at(const JsonValue& doc, std::initializer_list<const char*> keys) {
  const JsonValue* value = &doc;
  for (const char* key : keys) {
    if (!value->is_object()) return std::nullopt;
    auto it = value->find(key);
    if (it == value->end()) return std::nullopt;
    value = &*it;
  }
  if (!value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The lines of a cell's "source": a string split after each line feed
// (pieces keep it), or the string elements of an array. nullopt: the cell
// has no usable source.
std::optional<std::vector<std::string_view>> cell_lines(const JsonValue& cell) {
  auto it = cell.find("source");
  if (it == cell.end()) return std::nullopt;
  std::vector<std::string_view> lines;
  if (it->is_string()) {
    std::string_view text = it->get_ref<const std::string&>();
    size_t pos = 0;
    while (pos < text.size()) {
      size_t nl = text.find('\n', pos);
      size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
      lines.push_back(text.substr(pos, end - pos));
      pos = end;
    }
  } else if (it->is_array()) {
    for (const JsonValue& element : *it)
      if (element.is_string()) lines.push_back(element.get_ref<const std::string&>());
  } else {
    return std::nullopt;
  }
  return lines;
}

// `line` is `magic` alone or `magic` followed by a blank.
bool is_magic(std::string_view line, std::string_view magic) {
  return line == magic || (line.starts_with(magic) && line.size() > magic.size() && line[magic.size()] == ' ');
}

// A shell escape or magic: the first character that is not white space.
bool is_escape_line(std::string_view line) {
  std::string_view trimmed = trim_unicode_space(line);
  return !trimmed.empty() && (trimmed.front() == '!' || trimmed.front() == '%');
}

// Builds the cell at `index`, or nothing when it is skipped.
std::optional<IpynbCell> read_cell(const JsonValue& cell, uint64_t index, const std::string& notebook_language) {
  if (!cell.is_object()) return std::nullopt;
  auto type = cell.find("cell_type");
  if (type == cell.end() || !type->is_string() || type->get_ref<const std::string&>() != "code") return std::nullopt;
  auto lines = cell_lines(cell);
  if (!lines || lines->empty()) return std::nullopt;

  std::string_view first = trim_unicode_space((*lines)[0]);
  std::string language = notebook_language;
  size_t skip = 0;
  if (is_magic(first, "%python")) {
    language = "python";
    skip = 1;
  } else if (is_magic(first, "%sql")) {
    language = "sql";
    skip = 1;
  } else if (is_magic(first, "%r")) {
    language = "r";
    skip = 1;
  } else if (is_magic(first, "%scala") || is_magic(first, "%md") || is_magic(first, "%sh")) {
    return std::nullopt;
  }
  bool drop_escapes = language == "python" || language == "r";
  std::string source;
  bool any = false;
  for (size_t i = skip; i < lines->size(); ++i) {
    std::string_view line = (*lines)[i];
    if (drop_escapes && is_escape_line(line)) continue;
    source += line;
    any = true;
  }
  if (!any) return std::nullopt;
  return IpynbCell{std::move(source), std::move(language), index};
}

}  // namespace

IpynbContent read_ipynb(std::string_view source) {
  IpynbContent content;
  JsonValue doc = JsonValue::parse(source.begin(), source.end(), nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return content;

  std::optional<std::string> kernel_language = string_at(doc, {"metadata", "kernelspec", "language"});
  std::optional<std::string> named = kernel_language ? kernel_language : string_at(doc, {"metadata", "language_info", "name"});
  std::string raw = named.value_or("python");
  std::string language = ascii_lower(raw);
  if (raw.empty() || (language != "python" && language != "r")) {
    content.kind = IpynbContent::Kind::FileOnly;
    content.language = kernel_language.value_or("notebook");
    return content;
  }
  content.kind = IpynbContent::Kind::Cells;
  content.language = language;
  if (!doc.is_object()) return content;
  auto cells = doc.find("cells");
  if (cells == doc.end() || !cells->is_array()) return content;
  uint64_t index = 0;
  for (const JsonValue& cell : *cells) {
    if (auto kept = read_cell(cell, index, language)) content.cells.push_back(std::move(*kept));
    ++index;
  }
  return content;
}

}  // namespace holvek::parser
