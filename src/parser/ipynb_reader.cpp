// ipynb_reader.cpp: notebook language and code cells of an .ipynb file,
// read in one pass over the JSON text without building its tree.
//
// A notebook's tree holds a value per source line and output, and tearing
// such a tree down allocates (the JSON library flattens it onto a heap
// stack first): under a limit on the address space that allocation could
// fail inside a destructor and end the process. The reader therefore takes
// the parser's events and keeps only what it needs: the two language
// strings and, per cell, its type and its kept lines. Its values are plain
// strings and vectors, whose destruction never allocates, so a
// std::bad_alloc on the way leaves through the file's parse like any other.
//
// The outcome is the one the tree would give: a repeated key keeps its
// later value (the language strings, "cells", a cell's "cell_type" and
// "source" are reset when their key comes again), and keys may come in any
// order. Lines are filtered as they arrive: whether a cell drops its shell
// escapes depends only on its first line, since every notebook that yields
// cells is in python or r.
#include "parser/ipynb_reader.h"

#include <optional>
#include <utility>

#include "core/json_value.h"
#include "core/unicode_space.h"

namespace holvek::parser {

namespace {

std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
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

// One element of the "cells" array being read.
struct CellState {
  uint64_t index = 0;
  bool is_code = false;
  // Its "source" is a string or an array (the later one when repeated).
  bool has_source = false;
  size_t lines = 0;
  // Set by the first line: a language magic ("" for none), or a magic that
  // skips the cell.
  std::string language;
  bool skipped = false;
  bool drop_escapes = true;
  bool any = false;
  std::string text;

  void reset_source(bool usable) {
    has_source = usable;
    lines = 0;
    language.clear();
    skipped = false;
    drop_escapes = true;
    any = false;
    text.clear();
  }

  void take_line(std::string_view line) {
    if (++lines == 1) {
      std::string_view first = trim_unicode_space(line);
      if (is_magic(first, "%python")) {
        language = "python";
        return;
      }
      if (is_magic(first, "%sql")) {
        language = "sql";
        drop_escapes = false;
        return;
      }
      if (is_magic(first, "%r")) {
        language = "r";
        return;
      }
      if (is_magic(first, "%scala") || is_magic(first, "%md") || is_magic(first, "%sh")) skipped = true;
    }
    if (skipped || (drop_escapes && is_escape_line(line))) return;
    text += line;
    any = true;
  }

  // A string "source": split after each line feed (pieces keep it).
  void take_text(std::string_view source) {
    size_t pos = 0;
    while (pos < source.size()) {
      size_t nl = source.find('\n', pos);
      size_t end = nl == std::string_view::npos ? source.size() : nl + 1;
      take_line(source.substr(pos, end - pos));
      pos = end;
    }
  }

  bool kept() const { return is_code && has_source && lines > 0 && !skipped && any; }
};

// What an open container is to the reader.
enum class Role { Other, Top, Metadata, KernelSpec, LanguageInfo, Cells, Cell, Source };

struct Frame {
  Role role;
  std::string key;  // objects: the key of the value being read
};

// The parser's events (the JSON library's SAX interface) turned into the
// notebook's languages and cells.
class NotebookEvents {
 public:
  using number_integer_t = JsonValue::number_integer_t;
  using number_unsigned_t = JsonValue::number_unsigned_t;
  using number_float_t = JsonValue::number_float_t;
  using string_t = JsonValue::string_t;
  using binary_t = JsonValue::binary_t;

  bool null() { return scalar(nullptr); }
  bool boolean(bool) { return scalar(nullptr); }
  bool number_integer(number_integer_t) { return scalar(nullptr); }
  bool number_unsigned(number_unsigned_t) { return scalar(nullptr); }
  bool number_float(number_float_t, const string_t&) { return scalar(nullptr); }
  bool binary(binary_t&) { return scalar(nullptr); }
  bool string(string_t& value) { return scalar(&value); }

  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool key(string_t& name) {
    frames_.back().key = name;
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  IpynbContent finish() {
    IpynbContent content;
    content.kind = IpynbContent::Kind::Cells;
    std::optional<std::string> named = kernel_language_ ? kernel_language_ : info_name_;
    std::string raw = named.value_or("python");
    std::string language = ascii_lower(raw);
    if (raw.empty() || (language != "python" && language != "r")) {
      content.kind = IpynbContent::Kind::FileOnly;
      content.language = kernel_language_.value_or("notebook");
      return content;
    }
    for (IpynbCell& cell : cells_)
      if (cell.language.empty()) cell.language = language;
    content.language = std::move(language);
    content.cells = std::move(cells_);
    return content;
  }

 private:
  // The role of the value about to be read, given whether it is an object
  // or an array (`container`, none for a scalar), after the resets its key
  // calls for.
  Role arriving(std::optional<bool> object) {
    if (frames_.empty()) return object == true ? Role::Top : Role::Other;
    Frame& parent = frames_.back();
    switch (parent.role) {
      case Role::Top:
        if (parent.key == "metadata") {
          kernel_language_.reset();
          info_name_.reset();
          return object == true ? Role::Metadata : Role::Other;
        }
        if (parent.key == "cells") {
          cells_.clear();
          next_index_ = 0;
          return object == false ? Role::Cells : Role::Other;
        }
        return Role::Other;
      case Role::Metadata:
        if (parent.key == "kernelspec") {
          kernel_language_.reset();
          return object == true ? Role::KernelSpec : Role::Other;
        }
        if (parent.key == "language_info") {
          info_name_.reset();
          return object == true ? Role::LanguageInfo : Role::Other;
        }
        return Role::Other;
      case Role::KernelSpec:
        if (parent.key == "language") kernel_language_.reset();
        return Role::Other;
      case Role::LanguageInfo:
        if (parent.key == "name") info_name_.reset();
        return Role::Other;
      case Role::Cells:
        cell_ = CellState{};
        cell_.index = next_index_++;
        return object == true ? Role::Cell : Role::Other;
      case Role::Cell:
        if (parent.key == "cell_type") cell_.is_code = false;
        if (parent.key == "source") {
          cell_.reset_source(object == false);
          return object == false ? Role::Source : Role::Other;
        }
        return Role::Other;
      case Role::Source:
      case Role::Other:
        return Role::Other;
    }
    return Role::Other;
  }

  bool scalar(const string_t* text) {
    arriving(std::nullopt);
    if (frames_.empty() || !text) return true;
    const Frame& parent = frames_.back();
    switch (parent.role) {
      case Role::KernelSpec:
        if (parent.key == "language") kernel_language_ = *text;
        break;
      case Role::LanguageInfo:
        if (parent.key == "name") info_name_ = *text;
        break;
      case Role::Cell:
        if (parent.key == "cell_type") cell_.is_code = *text == "code";
        if (parent.key == "source") {
          cell_.reset_source(true);
          cell_.take_text(*text);
        }
        break;
      case Role::Source:
        cell_.take_line(*text);
        break;
      default:
        break;
    }
    return true;
  }

  bool open(bool object) {
    frames_.push_back(Frame{arriving(object), {}});
    return true;
  }

  bool close() {
    if (frames_.back().role == Role::Cell && cell_.kept())
      cells_.push_back(IpynbCell{std::move(cell_.text), std::move(cell_.language), cell_.index});
    frames_.pop_back();
    return true;
  }

  std::vector<Frame> frames_;
  std::optional<std::string> kernel_language_;
  std::optional<std::string> info_name_;
  std::vector<IpynbCell> cells_;
  uint64_t next_index_ = 0;
  CellState cell_;
};

}  // namespace

IpynbContent read_ipynb(std::string_view source) {
  NotebookEvents events;
  if (!JsonValue::sax_parse(source.begin(), source.end(), &events)) return IpynbContent{};
  return events.finish();
}

}  // namespace holvek::parser
