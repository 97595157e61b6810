// The indexed choice of a bare name's one visible candidate against the
// rule-by-rule test of every candidate, on generated stores of files of two
// languages that import one another, declare and import namespaces and
// define same-named classes and functions.
#include "postproc/resolution/candidate_chooser.h"
#include "postproc/resolution/bare_names.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace holvek {
namespace {

// A small linear congruential generator: the same worlds on every run.
struct Lcg {
  uint64_t state;
  uint32_t next(uint32_t bound) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>((state >> 33) % bound);
  }
};

struct World {
  CandidateMap candidates;
  StringSetMap imports;
  SymbolVisibility visibility;
  std::vector<std::string> files;
  std::vector<std::string> names;
};

// The chooser's lists of a candidate map.
CandidateLists lists_of(const CandidateMap& map) {
  CandidateLists lists;
  for (const auto& [name, list] : map)
    for (const std::string& candidate : list) lists.add(name, candidate);
  return lists;
}

// `files` files; each name gets `per_name` candidates spread over them, as
// functions, methods of a few shared class names, or malformed names.
World make_world(uint64_t seed, int files, int names, int per_name) {
  Lcg rng{seed};
  World w;
  // Every third file is of another language: a call chooses among its
  // own language's candidates only.
  for (int f = 0; f < files; ++f) w.files.push_back("f" + std::to_string(f) + (f % 3 == 2 ? ".jl" : ".cs"));
  const std::vector<std::string> namespaces = {"App", "App.Core", "Util", "Lib.Io"};
  const std::vector<std::string> classes = {"Command", "Meta", "Migration", "Outer.Inner"};
  for (const std::string& file : w.files) {
    if (rng.next(3) == 0) w.visibility.namespaces_by_file[file].insert(namespaces[rng.next(4)]);
    if (rng.next(4) == 0) w.visibility.imported_namespaces_by_file[file].insert(namespaces[rng.next(4)]);
    for (uint32_t k = rng.next(3); k > 0; --k) w.imports[file].insert(w.files[rng.next(files)]);
    if (rng.next(2) == 0) w.visibility.class_files_by_name[classes[rng.next(4)]].insert(file);
  }
  for (int n = 0; n < names; ++n) {
    std::string name = "name" + std::to_string(n);
    w.names.push_back(name);
    auto& list = w.candidates[name];
    for (int c = 0; c < per_name; ++c) {
      const std::string& file = w.files[rng.next(files)];
      switch (rng.next(6)) {
        case 0:
          list.push_back(file + "::" + classes[rng.next(4)] + "." + name);
          break;
        case 1:
          list.push_back(file + "::" + classes[rng.next(4)] + "." + name);
          list.push_back(list.back());  // the same qualified name twice counts twice
          break;
        case 2:
          list.push_back(rng.next(2) ? "::" + name : name);
          break;
        default:
          list.push_back(file + "::" + name);
      }
    }
  }
  return w;
}

TEST(CandidateChooser, AgreesWithTestingEveryCandidate) {
  struct Shape {
    int files, names, per_name;
  } shapes[] = {{6, 8, 1}, {6, 8, 3}, {12, 6, 8}, {12, 6, 9}, {20, 4, 30}, {40, 3, 120}};
  for (const Shape& shape : shapes) {
    for (uint64_t seed = 1; seed <= 12; ++seed) {
      World w = make_world(seed * 7919 + shape.per_name, shape.files, shape.names, shape.per_name);
      CandidateLists lists = lists_of(w.candidates);
      CandidateChooser chooser(lists, w.imports, w.visibility);
      std::vector<std::string> sources = w.files;
      sources.push_back("");
      sources.push_back("elsewhere.cs");
      sources.push_back("script");  // a language no suffix tells: every family's
      for (const std::string& name : w.names) {
        for (const std::string& source : sources) {
          auto expected = unique_resolution_candidate(w.candidates[name], source, w.imports, w.visibility);
          const std::string_view* got = chooser.choose(name, source);
          ASSERT_EQ(got != nullptr, expected.has_value())
              << "seed " << seed << " files " << shape.files << " per name " << shape.per_name << " " << name
              << " from " << source;
          if (got) {
            EXPECT_EQ(*got, *expected) << name << " from " << source;
          }
        }
      }
      EXPECT_EQ(chooser.choose("unknown", w.files[0]), nullptr);
      // One source looked up before the names are indexed serves them all,
      // as the pass keeps it for a file's run of rows: the numbers the
      // indexes give its files and namespaces afterwards must be found.
      CandidateChooser by_source(lists, w.imports, w.visibility);
      for (const std::string& source : sources) {
        CandidateChooser::Source looked_up = by_source.source(source);
        for (const std::string& name : w.names) {
          auto expected = unique_resolution_candidate(w.candidates[name], source, w.imports, w.visibility);
          const CandidateLists::List* list = by_source.candidates_of(name);
          ASSERT_NE(list, nullptr);
          const std::string_view* got = by_source.choose(*list, looked_up);
          ASSERT_EQ(got != nullptr, expected.has_value())
              << "seed " << seed << " per name " << shape.per_name << " " << name << " from " << source;
          if (got) {
            EXPECT_EQ(*got, *expected) << name << " from " << source;
          }
        }
      }
    }
  }
}

// Many files defining a class of one name: the method of the one class file
// the caller sees is chosen, and a caller that sees two is left alone.
TEST(CandidateChooser, ManySameNamedClasses) {
  CandidateMap candidates;
  SymbolVisibility vis;
  StringSetMap imports;
  for (int i = 0; i < 50; ++i) {
    std::string file = "cmd" + std::to_string(i) + ".py";
    candidates["handle"].push_back(file + "::Command.handle");
    vis.class_files_by_name["Command"].insert(file);
  }
  imports["one.py"] = {"cmd7.py"};
  imports["two.py"] = {"cmd7.py", "cmd9.py"};
  CandidateLists lists = lists_of(candidates);
  CandidateChooser chooser(lists, imports, vis);
  EXPECT_EQ(chooser.choose("handle", "none.py"), nullptr);
  EXPECT_EQ(chooser.choose("handle", "two.py"), nullptr);
  // A class's member is seen where its own file is, not through another
  // file defining a class of the same name.
  ASSERT_NE(chooser.choose("handle", "one.py"), nullptr);
  EXPECT_EQ(*chooser.choose("handle", "one.py"), "cmd7.py::Command.handle");
  CandidateMap single = {{"handle", {"cmd7.py::Command.handle"}}};
  CandidateLists few_lists = lists_of(single);
  CandidateChooser few(few_lists, imports, vis);
  ASSERT_NE(few.choose("handle", "one.py"), nullptr);
  EXPECT_EQ(*few.choose("handle", "one.py"), "cmd7.py::Command.handle");
  EXPECT_EQ(few.choose("handle", "none.py"), nullptr);
}

}  // namespace
}  // namespace holvek
