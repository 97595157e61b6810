// Fixed-seed fuzzing of the strict JSON reader and the record readers built
// on it (compact file batches, flow records, manifest node and edge records,
// an edge's extra, a stored flow path). Seed texts are mutated byte by byte
// and token by token, spliced together and cut short; every text goes to
// every reader. Built with AddressSanitizer and UndefinedBehaviorSanitizer by
// tools/fuzz_json.sh, so any memory or undefined-behaviour fault stops the
// run. Besides not crashing, two properties are checked:
//   - a text parse_json accepts is written back by the JSON writer to a text
//     parse_json reads as the same value;
//   - read_raw returns source text that parses on its own.
//
//   json_fuzz <iterations> <seed>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_reader.h"
#include "core/json_writer.h"
#include "graph/batch_writer.h"
#include "graph/compact_batch.h"
#include "graph/flows/flow_records.h"
#include "postproc/resolution/manifest_bridges.h"

namespace {

using namespace holvek;

const char* const kSeeds[] = {
    R"([["a.py",[["Function","f","a.py",1,2,"python",null,null,null,null,false,{"k":[1,2.5,-3e10]}]],)"
    R"([["CALLS","a.py::f","b.py::g","a.py",3,{"confidence":0.5,"tier":"exact"}]],"h",7]])",
    R"([["b.py",[],[],"",-9223372036854775808],["c\u00e9\ud83d\ude00.py",[],[],"x",0]])",
    R"([{"name":"flow","entry_point_id":1,"depth":2,"node_count":3,"file_count":1,)"
    R"("criticality":0.25,"path":[1,2,3],"kind":"reachable_set","truncated":true,)"
    R"("truncation_reason":"depth"}])",
    R"([["flow",1,2,3,1,1e-300,[1],"k",false,null]])",
    R"([{"kind":"File","name":"x","file_path":"p/x","line_start":1,"line_end":1,)"
    R"("language":"json","parent_name":null,"is_test":false,"extra":{"extractor":"m"}}])",
    R"([{"kind":"CROSS_ARTIFACT","source":"a","target":"b","file_path":"f","line":0,"extra":null}])",
    R"([["File","x","p",1,2,"toml"]])",
    R"({"confidence":1.0,"tier":"inferred","a":{"b":[true,false,null,"\"\\\/\b\f\n\r\t"]}})",
    R"([1,2,3,18446744073709551615,-0,0.0,1E+2,1e400])",
    R"("\uD800\uDC00\u0000\u001f")",
    R"([[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]])",
};

const char* const kTokens[] = {
    "[", "]", "{", "}", ",", ":", "\"", "\\", "\\u", "\\ud800", "\\udc00", "\\u0000", "null",
    "true", "false", "-", "0", "1e", "1e999", "-1e-999", ".5", "9223372036854775807",
    "9223372036854775808", "-9223372036854775809", "18446744073709551616", "1.7976931348623157e308",
    "4.9e-324", "\xc3\xa9", "\xf0\x9f\x98\x80", "\xff", "\xed\xa0\x80", "\x00", "\n", " ",
    "\"kind\":", "\"path\":", "\"extra\":", "\"name\":", "[[[[", "]]]]", "{\"\":",
};

std::string mutate(std::mt19937_64& rng, const std::vector<std::string>& seeds) {
  auto pick = [&](size_t n) { return n == 0 ? size_t{0} : static_cast<size_t>(rng() % n); };
  std::string s = seeds[pick(seeds.size())];
  size_t rounds = 1 + pick(6);
  for (size_t r = 0; r < rounds; ++r) {
    switch (pick(7)) {
      case 0:  // flip a byte
        if (!s.empty()) s[pick(s.size())] = static_cast<char>(rng());
        break;
      case 1:  // insert a token
        s.insert(pick(s.size() + 1), kTokens[pick(std::size(kTokens))]);
        break;
      case 2: {  // delete a range
        if (s.empty()) break;
        size_t at = pick(s.size());
        s.erase(at, 1 + pick(8));
        break;
      }
      case 3: {  // duplicate a range
        if (s.empty()) break;
        size_t at = pick(s.size());
        size_t len = 1 + pick(std::min<size_t>(32, s.size() - at));
        s.insert(pick(s.size() + 1), s.substr(at, len));
        break;
      }
      case 4:  // cut short
        s.resize(pick(s.size() + 1));
        break;
      case 5: {  // splice with another seed
        const std::string& other = seeds[pick(seeds.size())];
        s = s.substr(0, pick(s.size() + 1)) + other.substr(pick(other.size() + 1));
        break;
      }
      default:  // replace a digit run's digit with another, keeping shape
        for (char& c : s) {
          if (c >= '0' && c <= '9' && pick(4) == 0) c = static_cast<char>('0' + pick(10));
        }
        break;
    }
  }
  return s;
}

[[noreturn]] void fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "json_fuzz: %s for input (%zu bytes):\n", what, text.size());
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::abort();
}

// Walks a text with the typed readers, keeping the open containers on a
// stack: every scalar is read as the type it looks like (numbers both as
// i64 and f64), literals through read_raw.
void walk_typed(const std::string& text) {
  JsonReader r(text);
  std::vector<char> open;  // '[' or '{' per open container
  // After a value (or on opening a container): moves to the next value of
  // the innermost container, popping the ones that close. False on error.
  auto advance = [&]() -> bool {
    for (;;) {
      if (open.empty()) return true;
      if (open.back() == '[') {
        auto more = r.next_element();
        if (!more) return false;
        if (*more) return true;
      } else {
        auto key = r.next_key();
        if (!key) return false;
        if (*key) return true;
      }
      open.pop_back();
    }
  };
  for (;;) {
    auto c = r.peek_byte();
    if (!c) return;
    if (*c == '[') {
      if (!r.begin_array("a sequence")) return;
      open.push_back('[');
    } else if (*c == '{') {
      if (!r.begin_object("a map")) return;
      open.push_back('{');
    } else if (*c == '"') {
      if (!r.read_string()) return;
    } else if (*c == '-' || (*c >= '0' && *c <= '9')) {
      JsonReader copy = r;
      (void)copy.read_i64();
      if (!r.read_f64()) return;
    } else {
      auto raw = r.read_raw();
      if (!raw) return;
      if (!parse_json(*raw)) fail("read_raw text does not parse", text);
    }
    if (!advance()) return;
    if (open.empty()) {
      (void)r.finish();
      return;
    }
  }
}

// How many inputs each reader accepted, printed at the end to show how deep
// the mutations reach.
struct Accepted {
  uint64_t json = 0, batches = 0, flows = 0, nodes = 0, edges = 0;
};

// True when a record reader accepted the text.
bool run_one(const std::string& text, Accepted& accepted) {
  auto value = parse_json(text);
  accepted.json += value.has_value();
  if (value) {
    std::string written = write_json(*value);
    auto again = parse_json(written);
    if (!again) fail(("written text does not parse: " + again.error().text()).c_str(), text);
    if (*again != *value) fail("written text reads as another value", text);
  }
  {
    JsonReader r(text);
    auto raw = r.read_raw();
    if (raw && !parse_json(*raw)) fail("read_raw text does not parse", text);
  }
  walk_typed(text);
  bool batch = read_compact_batch(text).has_value();
  bool flows = parse_flow_inputs(text).has_value();
  bool nodes = read_manifest_nodes(text).has_value();
  bool edges = read_manifest_edges(text).has_value();
  accepted.batches += batch;
  accepted.flows += flows;
  accepted.nodes += nodes;
  accepted.edges += edges;
  (void)edge_confidence_from_extra(text);
  (void)read_path_json(text);
  return batch || flows || nodes || edges;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: json_fuzz <iterations> <seed>\n");
    return 2;
  }
  const uint64_t iterations = std::strtoull(argv[1], nullptr, 10);
  std::mt19937_64 rng(std::strtoull(argv[2], nullptr, 10));
  std::vector<std::string> seeds(std::begin(kSeeds), std::end(kSeeds));
  Accepted accepted;
  for (const auto& s : seeds) run_one(s, accepted);
  for (uint64_t i = 0; i < iterations; ++i) {
    std::string text = mutate(rng, seeds);
    bool record = run_one(text, accepted);
    // Texts that still parse become seeds, so mutations can go deeper;
    // texts a record reader accepted are kept longest.
    if (text.size() < 4096 && ((record && seeds.size() < 2048) || (seeds.size() < 512 && parse_json(text))))
      seeds.push_back(text);
  }
  std::printf("json_fuzz: %llu inputs, no faults; accepted as JSON %llu, batches %llu, flows %llu, "
              "node records %llu, edge records %llu\n",
              static_cast<unsigned long long>(iterations), static_cast<unsigned long long>(accepted.json),
              static_cast<unsigned long long>(accepted.batches), static_cast<unsigned long long>(accepted.flows),
              static_cast<unsigned long long>(accepted.nodes), static_cast<unsigned long long>(accepted.edges));
  return 0;
}
