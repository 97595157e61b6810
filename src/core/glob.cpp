// glob.cpp: translation of globs into RE2 patterns and the compiled sets.
#include "core/glob.h"

#include <algorithm>
#include <optional>
#include <utility>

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

namespace {

// Globs per set when the list is long: few enough that one set compiles,
// and that the states of its matching automaton stay small, within its
// share of the budget.
constexpr size_t kGlobsPerSet = 512;
constexpr int64_t kLeastSetMemory = int64_t{1} << 20;

RE2::Options glob_options(int64_t max_mem) {
  RE2::Options options;
  options.set_log_errors(false);
  options.set_dot_nl(true);
  options.set_never_capture(true);
  options.set_case_sensitive(true);
  options.set_max_mem(max_mem);
  return options;
}

struct Translated {
  int index;
  std::string regex;
  bool set_aside = false;  // refused by RE2, or compiled in a part of its own
};

}  // namespace

GlobSet::GlobSet(const std::vector<std::string>& globs, int64_t memory_budget) : memory_budget_(memory_budget) {
  std::vector<Translated> items;
  for (size_t i = 0; i < globs.size(); ++i) {
    // Too long for a path, and too long for the library: refused unread
    // (a malformed one included, so its length is what the caller hears).
    if (globs[i].size() > kMaxGlobBytes) {
      uncompiled_.push_back(static_cast<int>(i));
      continue;
    }
    if (auto regex = glob_to_regex(globs[i])) items.push_back(Translated{static_cast<int>(i), std::move(*regex)});
  }
  if (items.empty()) return;
  // The list in runs of at most kGlobsPerSet globs and kSetRegexBytes of
  // pattern text, each one set to begin with.
  struct Range {
    size_t begin, end;
    bool screened;
  };
  std::vector<Range> chunks;
  size_t chunk_begin = 0;
  size_t chunk_bytes = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > chunk_begin &&
        (i - chunk_begin == kGlobsPerSet || chunk_bytes + items[i].regex.size() > kSetRegexBytes)) {
      chunks.push_back(Range{chunk_begin, i, false});
      chunk_begin = i;
      chunk_bytes = 0;
    }
    chunk_bytes += items[i].regex.size();
  }
  chunks.push_back(Range{chunk_begin, items.size(), false});
  const int64_t set_memory = std::clamp(memory_budget / static_cast<int64_t>(chunks.size()),
                                        std::min(memory_budget, kLeastSetMemory), memory_budget);

  // The set of the items of [begin, end) not set aside, compiled within
  // `max_mem`; nullopt when it holds none or does not compile.
  auto build = [&](size_t begin, size_t end, int64_t max_mem) -> std::optional<Part> {
    Part part;
    part.set = std::make_unique<RE2::Set>(glob_options(max_mem), RE2::ANCHOR_BOTH);
    for (size_t i = begin; i < end; ++i) {
      if (items[i].set_aside) continue;
      if (part.set->Add(items[i].regex, nullptr) < 0) {
        items[i].set_aside = true;
        uncompiled_.push_back(items[i].index);
        continue;
      }
      part.glob_index.push_back(items[i].index);
      part.regex.push_back(items[i].regex);
    }
    if (part.glob_index.empty() || !part.set->Compile()) return std::nullopt;
    return part;
  };
  // Item i alone with the whole budget, or listed as uncompiled.
  auto place_alone = [&](size_t i) {
    if (items[i].set_aside) return;
    std::optional<Part> alone;
    if (set_memory < memory_budget) alone = build(i, i + 1, memory_budget);
    items[i].set_aside = true;
    if (alone) {
      parts_.push_back(std::move(*alone));
    } else {
      uncompiled_.push_back(items[i].index);
    }
  };

  // Ranges of items still to compile, the next one last. A range whose set
  // does not compile is first screened (each item that does not compile
  // alone within the set's share goes on its own, so that an oversized glob
  // costs one more attempt, not one per halving), then halved.
  std::vector<Range> pending(chunks.rbegin(), chunks.rend());
  while (!pending.empty()) {
    Range range = pending.back();
    pending.pop_back();
    auto first = items.begin() + static_cast<ptrdiff_t>(range.begin);
    auto last = items.begin() + static_cast<ptrdiff_t>(range.end);
    if (std::all_of(first, last, [](const Translated& item) { return item.set_aside; })) continue;
    if (auto part = build(range.begin, range.end, set_memory)) {
      parts_.push_back(std::move(*part));
    } else if (range.end - range.begin == 1) {
      place_alone(range.begin);
    } else if (!range.screened) {
      for (size_t i = range.begin; i < range.end; ++i)
        if (!items[i].set_aside && !build(i, i + 1, set_memory)) place_alone(i);
      pending.push_back(Range{range.begin, range.end, true});
    } else {
      size_t middle = range.begin + (range.end - range.begin) / 2;
      pending.push_back(Range{middle, range.end, true});
      pending.push_back(Range{range.begin, middle, true});
    }
  }
  std::sort(uncompiled_.begin(), uncompiled_.end());
}

GlobSet::~GlobSet() = default;
GlobSet::GlobSet(GlobSet&&) noexcept = default;
GlobSet& GlobSet::operator=(GlobSet&&) noexcept = default;

bool GlobSet::part_matches(const Part& part, std::string_view path, std::vector<int>* out) const {
  std::vector<int> slots;
  RE2::Set::ErrorInfo error{RE2::Set::kNoError};
  bool hit = part.set->Match(path, out ? &slots : nullptr, &error);
  if (hit || error.kind == RE2::Set::kNoError) {
    if (out)
      for (int slot : slots) out->push_back(part.glob_index[static_cast<size_t>(slot)]);
    return hit;
  }
  // The set's automaton ran out of memory on this path: each glob alone,
  // where RE2 falls back to a slower automaton instead of giving up.
  bool any = false;
  for (size_t i = 0; i < part.regex.size(); ++i) {
    RE2 alone(part.regex[i], glob_options(memory_budget_));
    if (!alone.ok() || !RE2::FullMatch(path, alone)) continue;
    any = true;
    if (!out) return true;
    out->push_back(part.glob_index[i]);
  }
  return any;
}

bool GlobSet::is_match(std::string_view path) const {
  for (const Part& part : parts_)
    if (part_matches(part, path, nullptr)) return true;
  return false;
}

std::vector<int> GlobSet::matches(std::string_view path) const {
  std::vector<int> out;
  for (const Part& part : parts_) part_matches(part, path, &out);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace holvek
