// segmenter.cpp: the process-wide MeCab analyser and the CJK term rules.
//
// The analyser is built with an explicit dictionary folder and an empty
// resource file, so neither a user's ~/.mecabrc nor an EUC-JP dictionary
// set as the system default can change what it loads. Files are checked
// before MeCab sees them: its loader must not meet a missing dictionary.
#include "core/segmenter.h"

#include <mecab.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <unordered_set>

#include "core/poison_mutex.h"
#include "core/unicode.h"
#include "core/utf8.h"

namespace holvek {

bool is_cjk_char(char32_t cp) {
  return (cp >= 0x3040 && cp <= 0x30FF) || (cp >= 0x3400 && cp <= 0x9FFF) || (cp >= 0xF900 && cp <= 0xFAFF) ||
         (cp >= 0xAC00 && cp <= 0xD7AF);
}

bool has_cjk_char(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size())
    if (is_cjk_char(utf8_next(text, pos))) return true;
  return false;
}

bool is_word_char(char32_t cp) {
  return cp == '_' || (cp >= '0' && cp <= '9') || (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
}

namespace {

constexpr const char* kSystemMecabrc = "/etc/mecabrc";
constexpr const char* kDebianUtf8Dictionary = "/var/lib/mecab/dic/ipadic-utf8";

// IPADIC's major parts of speech that a query drops: particle, auxiliary
// verb, symbol, conjunction, filler, other.
constexpr const char* kQueryDroppedPos[] = {"助詞", "助動詞", "記号", "接続詞", "フィラー", "その他"};

// Words too generic to narrow a search.
constexpr const char* kQueryStopWords[] = {"だ", "た", "て", "できる", "する", "なる", "いる", "ある",
                                           "やる", "くる", "いく", "ます", "です", "よう", "こと", "さん"};

bool is_regular_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::string> read_small_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return out.str();
}

// The value of `key` in a MeCab resource text ("key = value" lines, ";"
// and "#" start comments).
std::optional<std::string> rc_value(std::string_view text, std::string_view key) {
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = trim_white_space(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (trim_white_space(line.substr(0, eq)) != key) continue;
    return std::string(trim_white_space(line.substr(eq + 1)));
  }
  return std::nullopt;
}

bool charset_is_utf8(std::string_view charset) {
  std::string c = to_lower_full(charset);
  return c == "utf-8" || c == "utf8";
}

// A folder that holds a compiled dictionary whose dicrc declares UTF-8.
bool usable_utf8_dictionary(const std::string& dir) {
  for (const char* f : {"/sys.dic", "/unk.dic", "/matrix.bin", "/char.bin"})
    if (!is_regular_file(dir + f)) return false;
  auto dicrc = read_small_file(dir + "/dicrc");
  if (!dicrc) return false;
  auto charset = rc_value(*dicrc, "config-charset");
  return charset && charset_is_utf8(*charset);
}

std::vector<std::string_view> split_features(std::string_view feature) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  while (true) {
    size_t comma = feature.find(',', pos);
    if (comma == std::string_view::npos) {
      out.push_back(feature.substr(pos));
      return out;
    }
    out.push_back(feature.substr(pos, comma - pos));
    pos = comma + 1;
  }
}

struct Analyser {
  std::unique_ptr<MeCab::Model> model;
  std::unique_ptr<MeCab::Tagger> tagger;
  std::unique_ptr<MeCab::Lattice> lattice;
};

// The segmenter lock and what it guards. `tried` makes creation a one-time
// attempt: a failed creation leaves `analyser` empty for good.
struct SegmenterState {
  PoisonMutex lock;
  bool tried = false;
  std::unique_ptr<Analyser> analyser;
};

SegmenterState& state() {
  static SegmenterState* s = new SegmenterState();  // lives until exit
  return *s;
}

std::unique_ptr<Analyser> create_analyser() {
  std::string dir = choose_dictionary_dir(read_small_file(kSystemMecabrc));
  if (dir.empty()) return nullptr;
  // An argument vector, so a folder name with blanks stays one argument.
  std::string a0 = "mecab", a1 = "-d", a2 = dir, a3 = "-r", a4 = "/dev/null";
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), nullptr};
  auto out = std::make_unique<Analyser>();
  out->model.reset(MeCab::createModel(5, argv));
  if (!out->model) return nullptr;
  out->tagger.reset(out->model->createTagger());
  out->lattice.reset(out->model->createLattice());
  if (!out->tagger || !out->lattice) return nullptr;
  return out;
}

// Runs the analyser on `text`; the caller holds the segmenter lock.
std::optional<std::vector<MorphToken>> analyse_locked(Analyser& a, std::string_view text) {
  a.lattice->clear();
  a.lattice->set_sentence(text.data(), text.size());
  if (!a.tagger->parse(a.lattice.get())) return std::nullopt;
  std::vector<MorphToken> tokens;
  for (const MeCab::Node* n = a.lattice->bos_node(); n; n = n->next) {
    if (n->stat == MECAB_BOS_NODE || n->stat == MECAB_EOS_NODE) continue;
    MorphToken t;
    t.surface.assign(n->surface, n->length);
    auto features = split_features(n->feature ? std::string_view(n->feature) : std::string_view());
    t.pos = std::string(features[0]);
    if (features.size() > 6 && !features[6].empty() && features[6] != "*") t.base = std::string(features[6]);
    tokens.push_back(std::move(t));
  }
  a.lattice->clear();
  return tokens;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool is_single_hiragana(std::string_view text) {
  size_t pos = 0;
  if (text.empty()) return false;
  char32_t cp = utf8_next(text, pos);
  return pos == text.size() && cp >= 0x3040 && cp <= 0x309F;
}

bool is_query_stop_word(std::string_view term) {
  for (const char* w : kQueryStopWords)
    if (term == w) return true;
  return false;
}

bool is_query_dropped_pos(std::string_view pos) {
  for (const char* p : kQueryDroppedPos)
    if (starts_with(pos, p)) return true;
  return false;
}

}  // namespace

std::string choose_dictionary_dir(const std::optional<std::string>& mecabrc_text) {
  if (mecabrc_text) {
    if (auto dir = rc_value(*mecabrc_text, "dicdir")) {
      std::string d = *dir;
      // MeCab's own macro for the resource file's folder.
      if (size_t at = d.find("$(rcpath)"); at != std::string::npos) d.replace(at, 9, "/etc");
      if (!d.empty() && usable_utf8_dictionary(d)) return d;
    }
  }
  if (usable_utf8_dictionary(kDebianUtf8Dictionary)) return kDebianUtf8Dictionary;
  return {};
}

namespace {

// Creates the analyser once; the caller holds the segmenter lock. Memory
// refused while it is created (MeCab allocates with new) leaves it untried
// and the lock unpoisoned, so the next use tries again rather than doing
// without it for the rest of the process.
void create_once(SegmenterState& s, PoisonGuard& guard) {
  if (s.tried) return;
  guard.run_unpoisoned([&] { s.analyser = create_analyser(); });
  s.tried = true;
}

}  // namespace

bool segmenter_available() {
  SegmenterState& s = state();
  PoisonGuard guard(s.lock);
  if (guard.poisoned()) return false;
  create_once(s, guard);
  return s.analyser != nullptr;
}

std::optional<std::vector<MorphToken>> morphological_tokens(std::string_view text) {
  SegmenterState& s = state();
  PoisonGuard guard(s.lock);
  if (guard.poisoned()) return std::nullopt;
  create_once(s, guard);
  if (!s.analyser) return std::nullopt;
  // An exception (std::bad_alloc while the tokens are copied out) leaves
  // the analyser whole: its lattice is cleared before every sentence. The
  // lock is released unpoisoned, so later searches still segment.
  return guard.run_unpoisoned([&] { return analyse_locked(*s.analyser, text); });
}

std::vector<std::string> morph_terms_from_tokens(const std::vector<MorphToken>& tokens, bool for_query) {
  std::vector<std::string> terms;
  std::unordered_set<std::string> taken;
  auto take = [&](std::string_view t) {
    if (taken.insert(std::string(t)).second) terms.emplace_back(t);
  };
  for (const MorphToken& tok : tokens) {
    std::string_view surface = trim_white_space(tok.surface);
    if (surface.empty()) continue;
    std::string_view term = tok.base ? std::string_view(*tok.base) : surface;
    if (!for_query) {
      take(surface);
      if (term != surface) take(term);
      continue;
    }
    if (is_query_dropped_pos(tok.pos)) continue;
    if (is_query_stop_word(term) || is_query_stop_word(surface)) continue;
    if (is_single_hiragana(surface)) continue;
    take(term);
  }
  return terms;
}

std::optional<std::vector<std::string>> morphological_terms(std::string_view text, bool for_query) {
  auto tokens = morphological_tokens(text);
  if (!tokens) return std::nullopt;
  return morph_terms_from_tokens(*tokens, for_query);
}

void add_query_run(std::string& run, RunKind kind, std::vector<std::string>& terms, bool for_query) {
  if (run.empty() || kind == RunKind::None) {
    run.clear();
    return;
  }
  if (kind == RunKind::Word) {
    terms.push_back(std::move(run));
    run.clear();
    return;
  }
  // Byte offsets of every character of the CJK run.
  std::vector<size_t> starts;
  size_t pos = 0;
  while (pos < run.size()) {
    starts.push_back(pos);
    utf8_next(run, pos);
  }
  starts.push_back(run.size());
  size_t n = starts.size() - 1;
  auto piece = [&](size_t from, size_t count) {
    terms.push_back(run.substr(starts[from], starts[from + count] - starts[from]));
  };
  if (n <= 2) {
    piece(0, n);
  } else if (!for_query) {
    for (size_t i = 0; i + 1 < n; ++i) piece(i, 2);
  } else {
    size_t i = 0;
    for (; i + 1 < n; i += 2) piece(i, 2);
    if (i < n) piece(i, 1);
  }
  run.clear();
}

std::vector<std::string> run_terms(std::string_view text, bool for_query) {
  std::vector<std::string> terms;
  std::string run;
  RunKind kind = RunKind::None;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t here = pos;
    char32_t cp = utf8_next(text, pos);
    RunKind k = is_word_char(cp) ? RunKind::Word : is_cjk_char(cp) ? RunKind::Cjk : RunKind::None;
    if (k != kind) {
      add_query_run(run, kind, terms, for_query);
      kind = k;
    }
    if (k != RunKind::None) run.append(text.substr(here, pos - here));
  }
  add_query_run(run, kind, terms, for_query);
  return terms;
}

}  // namespace holvek
