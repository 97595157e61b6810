// glob.cpp: translation of globs into RE2 patterns and the compiled set.
#include "core/glob.h"

#include <algorithm>

#include "core/utf8.h"

namespace holvek {

namespace {

// Appends `cp` so that RE2 reads it as itself, inside or outside a class.
void append_literal(std::string& out, char32_t cp) {
  if (cp < 0x80 && !((cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z'))) {
    if (cp == 0) {
      out += "\\x00";
      return;
    }
    if (cp < 0x20 || cp == 0x7f) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[cp >> 4];
      out += kHex[cp & 15];
      return;
    }
    if (cp != '_' && cp != ' ') out += '\\';
  }
  utf8_append(out, cp);
}

// Translates the bracket expression starting after "[" at `pos`. On
// success `pos` is just past the closing "]".
bool translate_class(std::string_view glob, size_t& pos, std::string& out) {
  out += '[';
  if (pos < glob.size() && (glob[pos] == '!' || glob[pos] == '^')) {
    out += '^';
    ++pos;
  }
  bool first = true;
  while (true) {
    if (pos >= glob.size()) return false;
    if (glob[pos] == ']' && !first) {
      ++pos;
      out += ']';
      return true;
    }
    first = false;
    char32_t lo;
    if (glob[pos] == '\\') {
      ++pos;
      if (pos >= glob.size()) return false;
    }
    lo = utf8_next(glob, pos);
    append_literal(out, lo);
    // A range: "-" followed by anything but the closing bracket.
    if (pos + 1 < glob.size() && glob[pos] == '-' && glob[pos + 1] != ']') {
      ++pos;
      if (glob[pos] == '\\') {
        ++pos;
        if (pos >= glob.size()) return false;
      }
      char32_t hi = utf8_next(glob, pos);
      if (hi < lo) return false;
      out += '-';
      append_literal(out, hi);
    }
  }
}

}  // namespace

std::optional<std::string> glob_to_regex(std::string_view glob) {
  std::string out;
  out.reserve(glob.size() * 2);
  int brace_depth = 0;
  size_t pos = 0;
  while (pos < glob.size()) {
    char c = glob[pos];
    switch (c) {
      case '*': {
        bool double_star = pos + 1 < glob.size() && glob[pos + 1] == '*';
        if (!double_star) {
          out += ".*";
          ++pos;
          break;
        }
        bool starts_component = pos == 0 || glob[pos - 1] == '/';
        size_t after = pos + 2;
        bool ends_component = after == glob.size() || glob[after] == '/';
        if (starts_component && ends_component && after < glob.size()) {
          // "**/": zero or more whole components.
          out += "(?:.*/)?";
          pos = after + 1;
        } else {
          out += ".*";
          pos = after;
        }
        break;
      }
      case '?':
        out += '.';
        ++pos;
        break;
      case '[':
        ++pos;
        if (!translate_class(glob, pos, out)) return std::nullopt;
        break;
      case '{':
        ++brace_depth;
        out += "(?:";
        ++pos;
        break;
      case '}':
        if (brace_depth == 0) return std::nullopt;
        --brace_depth;
        out += ')';
        ++pos;
        break;
      case ',':
        out += brace_depth > 0 ? "|" : ",";
        ++pos;
        break;
      case '\\':
        ++pos;
        if (pos >= glob.size()) return std::nullopt;
        append_literal(out, utf8_next(glob, pos));
        break;
      default:
        append_literal(out, utf8_next(glob, pos));
        break;
    }
  }
  if (brace_depth != 0) return std::nullopt;
  return out;
}

GlobSet::GlobSet(const std::vector<std::string>& globs) {
  RE2::Options options;
  options.set_log_errors(false);
  options.set_dot_nl(true);
  options.set_never_capture(true);
  options.set_case_sensitive(true);
  options.set_max_mem(64 << 20);
  auto build = [&](const std::vector<size_t>& which, std::vector<int>& index) -> std::unique_ptr<RE2::Set> {
    auto set = std::make_unique<RE2::Set>(options, RE2::ANCHOR_BOTH);
    for (size_t i : which) {
      auto regex = glob_to_regex(globs[i]);
      if (!regex) continue;
      if (set->Add(*regex, nullptr) < 0) continue;
      index.push_back(static_cast<int>(i));
    }
    if (index.empty() || !set->Compile()) return nullptr;
    return set;
  };
  std::vector<size_t> all(globs.size());
  for (size_t i = 0; i < globs.size(); ++i) all[i] = i;
  set_ = build(all, glob_index_);
  if (set_ || glob_index_.empty()) return;
  // The combined set failed to compile (one glob too large for the memory
  // budget, say): keep every glob that compiles on its own, so that one bad
  // line does not switch off all the others.
  std::vector<size_t> good;
  for (size_t i : glob_index_) {
    std::vector<int> one;
    if (build({i}, one)) good.push_back(i);
  }
  glob_index_.clear();
  set_ = build(good, glob_index_);
  if (!set_) glob_index_.clear();
}

GlobSet::~GlobSet() = default;
GlobSet::GlobSet(GlobSet&&) noexcept = default;
GlobSet& GlobSet::operator=(GlobSet&&) noexcept = default;

bool GlobSet::is_match(std::string_view path) const {
  if (!set_) return false;
  return set_->Match(path, nullptr);
}

std::vector<int> GlobSet::matches(std::string_view path) const {
  std::vector<int> out;
  if (!set_) return out;
  std::vector<int> slots;
  if (!set_->Match(path, &slots)) return out;
  out.reserve(slots.size());
  for (int slot : slots) out.push_back(glob_index_[static_cast<size_t>(slot)]);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace holvek
