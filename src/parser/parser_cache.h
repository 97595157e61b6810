// parser_cache.h: the parsers and resolution caches of one parse call.
//
// One parser per grammar, created the first time a file of that grammar is
// parsed in the call and reused for every later one; a grammar whose
// parser cannot be created leaves its slot empty (the next file tries
// again). The JavaScript family's module-resolution caches and the answers
// to the file-system probes of import and include resolution live here
// too, so every file of the call shares what earlier files worked out, and
// so do the call's parse limits (a default cache has the default limits).
#pragma once

#include <array>

#include "core/json_value.h"
#include "parser/language.h"
#include "parser/lang/javascript/js_resolution_caches.h"
#include "parser/parse_limits.h"
#include "parser/probe_memo.h"
#include "parser/text.h"
#include "parser/tree_util.h"

namespace holvek::parser {

struct ParserCache {
  // JavaScript resolution probes through the same memo as the others and
  // reads modules within the same size cap.
  ParserCache() {
    js.probes = &probes;
    js.max_module_bytes = &limits.max_file_bytes;
  }
  ParserCache(const ParserCache&) = delete;
  ParserCache& operator=(const ParserCache&) = delete;
  // Parsers are released in slot order.
  ~ParserCache() {
    for (ParserPtr& p : slots) p.reset();
  }

  std::array<ParserPtr, kParserSlotCount> slots;
  ProbeMemo probes;
  JsResolutionCaches js;
  ParseLimits limits;
};

// The language's parser, created on first use; null when its constructor
// refused (or for Unsupported).
TSParser* cached_parser(ParserCache& cache, Language lang);

// The constructor of a slot's grammar.
ParserPtr new_parser_for_slot(int slot);

}  // namespace holvek::parser
