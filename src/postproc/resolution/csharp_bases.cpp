// csharp_bases.cpp: C# base edges pointed at the type their written base
// names (csharp_bases.h).
#include "postproc/resolution/csharp_bases.h"

#include <string>
#include <string_view>
#include <vector>

#include "core/json_members.h"
#include "core/json_reader.h"
#include "graph/batch_writer.h"
#include "parser/typed_call_keys.h"
#include "postproc/resolution/csharp_type_index.h"
#include "postproc/resolution/edge_retarget.h"

namespace holvek {

namespace {

// The LIKE only narrows the rows by text, so it also matches the key nested or inside a value; the
// member read below decides.
constexpr const char* kBaseEdges =
    "SELECT id, file_path, source_qualified, target_qualified, extra FROM edges "
    "WHERE kind IN ('INHERITS', 'IMPLEMENTS') AND extra LIKE '%\"declared_type\"%'";

struct Change {
  int64_t id = 0;
  std::string target;
  EdgeConfidence confidence;
  JsonValue extra;
  std::string file;
};

}  // namespace

// Works in two steps: changes are gathered while the edges are read, then written once the inner
// block has closed the select, so no row is updated under an open cursor. The count returned
// covers edges pointed at a type, not those put back to their written name.
Result<int64_t> retarget_csharp_bases(sql::Connection& conn, CSharpTypeIndex& index, RewrittenFiles* rewritten) {
  constexpr std::string_view keys[] = {parser::kDeclaredTypeKey, kCSharpBaseKey};
  JsonMember found[std::size(keys)];
  std::vector<Change> changes;
  int64_t pointed = 0;
  {
    HV_ASSIGN(sql::Statement stmt, conn.prepare(kBaseEdges));
    for (;;) {
      HV_ASSIGN(bool row, stmt.step());
      if (!row) break;
      if (stmt.column_type(1) != SQLITE_TEXT || stmt.is_null(4)) continue;
      auto file = index.file_id(stmt.raw_text(1));
      if (!file) continue;
      auto shape = read_json_members(stmt.raw_text(4), keys, found);
      if (!shape || *shape == JsonMembersShape::NotObject) continue;
      const std::string_view written = found[0].string_or_empty();
      if (written.empty()) continue;
      const std::string_view source = stmt.raw_text(2);
      const std::string_view target = stmt.raw_text(3);
      const int32_t own = index.type_of_node(*file, source);
      if (own < 0) continue;
      const TypeRef base = index.resolve(*file, own, written);
      // A base that resolves to the class itself counts as undecided, since a class cannot derive
      // from itself.
      const bool decided = base.kind == TypeLookup::Found && base.type != own &&
                           !index.type_qualified(base.type).empty();
      // A string under kCSharpBaseKey marks an edge an earlier run pointed, and holds the name to
      // restore.
      const bool was_decided = found[1].kind == JsonMember::Kind::String;
      // A rerun with the same outcome writes nothing; an edge with the right target but no mark
      // still goes on, to have its name saved.
      if (decided && target == index.type_qualified(base.type) && was_decided) continue;
      if (!decided && !was_decided) continue;
      auto parsed = parse_json(stmt.raw_text(4));
      if (!parsed) return fail(GraphError::json(parsed.error().text()));
      Change change;
      change.extra = std::move(*parsed);
      HV_ASSIGN(change.id, stmt.get_int(0));
      change.file = std::string(stmt.raw_text(1));
      if (decided) {
        // The written name: kept from an earlier run, else the name pass's
        // bare target, else the stored one.
        std::string name(found[1].string_or_empty());
        if (name.empty()) {
          auto bare = change.extra.find(kBareTargetKey);
          name = bare != change.extra.end() && bare->is_string() ? bare->get<std::string>() : std::string(target);
        }
        // Erased only after the name is copied out, as bare points into extra.
        change.extra.erase(kBareTargetKey);
        change.extra.erase("bare_name_unresolved");
        change.extra[kCSharpBaseKey] = std::move(name);
        change.target = index.type_qualified(base.type);
        ++pointed;
      } else {
        // Undoes an earlier run: an edge stored with target Shape and pointed at a type gets Shape
        // back here once the lookup no longer decides, and loses the mark, so the next undecided
        // run skips it.
        change.target = std::string(found[1].string_or_empty());
        change.extra.erase(kCSharpBaseKey);
        change.confidence = demote_unresolved(EdgeConfidence{}, source, change.target);
      }
      changes.push_back(std::move(change));
    }
  }
  HV_TRY(retarget_edges(conn, changes, [&](const Change& c) {
    if (rewritten) rewritten->insert(c.file);
  }));
  return pointed;
}

}  // namespace holvek
