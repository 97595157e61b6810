// candidate_lists.h: the candidates of each bare name for one pass, their
// qualified names packed into text blocks.
//
// A store holds a candidate for nearly every function and class. Kept one
// string each, they cost an allocation apiece, lie scattered over the heap
// when the chooser reads them, and are freed one by one at the end of every
// pass; here they are laid out in the order the rows come (core/text_store.h)
// and freed a block at a time. The views a list holds stay valid as long as
// the lists do.
#pragma once

#include <string_view>
#include <vector>

#include "core/text_store.h"
#include "parser/text.h"

namespace holvek {

class CandidateLists {
 public:
  using List = std::vector<std::string_view>;

  CandidateLists() = default;
  CandidateLists(CandidateLists&&) = default;
  CandidateLists& operator=(CandidateLists&&) = default;

  // Appends `qualified` to the list of `name`.
  void add(std::string_view name, std::string_view qualified);
  // The list of `name`; null when it has none.
  const List* find(std::string_view name) const;

 private:
  TextStore texts_;
  parser::StringMap<List> lists_;
};

}  // namespace holvek
