// review_questions.h: questions a reviewer should ask about the whole
// stored graph.
//
// At most 13 questions in five categories, in this order: critical
// connectors (bridge_node, 3), busy code without direct tests (hub_risk, 3),
// edges across community lines (surprising_connection, 3), communities with
// almost no members (thin_community, 2) and busy untested code
// (untested_hotspot, 2). "Tested" means direct tests by the rule of
// graph/direct_tests.h, the one get_transitive_tests follows. Only reads;
// the caller holds the connection lock.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "core/result.h"
#include "core/sqlite_db.h"

namespace holvek {

struct ReviewNode {
  std::string kind;
  std::string name;
  std::string qualified_name;
  std::string file_path;
  std::optional<std::string> language;
  bool is_test = false;
};

// A test by its flag, kind, language (markdown) or path: a "tests", "test"
// or "__tests__" directory, or a test file name.
bool is_test_node(const ReviewNode& node);

// The index into `sorted_degrees` (ascending, non-empty) whose value sets
// the hotspot threshold: ceil(n * 0.95) - 1, at most n - 1.
size_t hotspot_percentile_index(size_t n);

// The compact JSON array of questions; "[]" when nothing qualifies.
Result<std::string> suggested_questions_json(sql::Connection& conn);

}  // namespace holvek
