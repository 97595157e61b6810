// rows.cpp: row decoders, tiers and IN-list helpers.
#include "graph/rows.h"

namespace holvek {

namespace {

// The order must match ConfidenceTier: tier_name uses the enum value as an index, and
// confidence_tier_or_default turns an index back into the enum. A new tier needs its name at the
// same position and a higher loop bound there.
constexpr const char* kTierNames[] = {"EXACT", "EXTRACTED", "HIGH", "MEDIUM", "LOW", "UNKNOWN"};

// Gives a JSON parse failure the form of an SQLite conversion error, so callers get it through the
// same error type as a failed column read.
GraphError conversion_error(const std::string& message) {
  return GraphError::sqlite("Conversion error from type Text at index: 0, " + message);
}

}  // namespace

// The value is not checked, so it must be one of the six enumerators.
const char* tier_name(ConfidenceTier tier) { return kTierNames[static_cast<int>(tier)]; }

// Upper-cases a copy and looks for an exact match: "high" becomes "HIGH", found at index 2, which
// is High. Spaces are not trimmed, so " high" reads as Extracted. The text "unknown" is a tier of
// its own and gives Unknown, not the default.
ConfidenceTier confidence_tier_or_default(const std::optional<std::string_view>& text) {
  if (!text || text->empty()) return ConfidenceTier::Extracted;
  std::string upper(*text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  for (int i = 0; i < 6; ++i)
    if (upper == kTierNames[i]) return static_cast<ConfidenceTier>(i);
  return ConfidenceTier::Extracted;
}

bool tier_is_trusted(ConfidenceTier tier) {
  return tier == ConfidenceTier::Exact || tier == ConfidenceTier::Extracted || tier == ConfidenceTier::High;
}

Result<JsonValue> parse_extra_json(const std::optional<std::string>& text) {
  // Most rows hold exactly "{}": the parser would give the same empty object.
  if (!text || text->empty() || *text == "{}") return JsonValue::object();
  // The parser reports bad text by throwing; the exception is turned into an error result here and
  // does not reach the decoders' callers.
  try {
    return JsonValue::parse(*text);
  } catch (const JsonValue::exception& e) {
    return fail(conversion_error(e.what()));
  }
}

// The table order decides which missing column is reported, since find_columns stops at the first
// one. "signature" is left out on purpose: it is optional, and node_columns looks for it
// separately.
constexpr ColumnField<NodeColumns> kNodeFields[] = {
    {"extra", &NodeColumns::extra},
    {"id", &NodeColumns::id},
    {"kind", &NodeColumns::kind},
    {"name", &NodeColumns::name},
    {"qualified_name", &NodeColumns::qualified_name},
    {"file_path", &NodeColumns::file_path},
    {"line_start", &NodeColumns::line_start},
    {"line_end", &NodeColumns::line_end},
    {"language", &NodeColumns::language},
    {"parent_name", &NodeColumns::parent_name},
    {"params", &NodeColumns::params},
    {"return_type", &NodeColumns::return_type},
    {"is_test", &NodeColumns::is_test},
    {"file_hash", &NodeColumns::file_hash},
};

// All of these must be in the statement's result, even for a RowFields::Graph read that never
// touches "extra".
constexpr ColumnField<EdgeColumns> kEdgeFields[] = {
    {"extra", &EdgeColumns::extra},
    {"id", &EdgeColumns::id},
    {"kind", &EdgeColumns::kind},
    {"source_qualified", &EdgeColumns::source_qualified},
    {"target_qualified", &EdgeColumns::target_qualified},
    {"file_path", &EdgeColumns::file_path},
    {"line", &EdgeColumns::line},
    {"confidence", &EdgeColumns::confidence},
    {"confidence_tier", &EdgeColumns::confidence_tier},
};

Result<NodeColumns> node_columns(const sql::Statement& row) {
  HV_ASSIGN(NodeColumns c, find_columns(row, kNodeFields));
  // A statement that does not select this column leaves the position empty instead of failing, and
  // node_from_row then leaves the signature unset.
  c.signature = row.find_column("signature");
  return c;
}

Result<NodeRow> node_from_row(const sql::Statement& row, const NodeColumns& c, RowFields fields) {
  NodeRow n;
  HV_ASSIGN(n.id, row.get_int(c.id));
  HV_ASSIGN(n.kind, row.get_text(c.kind));
  HV_ASSIGN(n.name, row.get_text(c.name));
  HV_ASSIGN(n.qualified_name, row.get_text(c.qualified_name));
  HV_ASSIGN(n.file_path, row.get_text(c.file_path));
  HV_ASSIGN(n.line_start, row.get_int(c.line_start));
  HV_ASSIGN(n.line_end, row.get_int(c.line_end));
  HV_ASSIGN(std::optional<std::string> language, row.get_opt_text(c.language));
  // A NULL language reads as an empty string, so it cannot be told apart from a stored empty one.
  n.language = language.value_or(std::string());
  HV_ASSIGN(int64_t is_test, row.get_int(c.is_test));
  n.is_test = is_test != 0;
  // Returning before "extra" also means that malformed JSON there cannot fail a Graph read, while
  // it fails a read of all columns.
  if (fields == RowFields::Graph) return n;  // the rest are not read
  HV_ASSIGN(n.parent_name, row.get_opt_text(c.parent_name));
  HV_ASSIGN(n.params, row.get_opt_text(c.params));
  HV_ASSIGN(n.return_type, row.get_opt_text(c.return_type));
  HV_ASSIGN(n.file_hash, row.get_opt_text(c.file_hash));
  HV_ASSIGN(std::optional<std::string> extra_text, row.get_opt_text(c.extra));
  HV_ASSIGN(n.extra, parse_extra_json(extra_text));
  if (c.signature) {
    auto sig = row.get_opt_text(*c.signature);
    // Unlike the other columns, a signature that cannot be read does not fail the row; the member
    // stays empty.
    if (sig) n.signature = std::move(*sig);
  }
  return n;
}

// Looks up every column name again on each call, so it suits single rows; loops should find the
// columns once, as collect_node_rows does.
Result<NodeRow> node_from_row(const sql::Statement& row) {
  HV_ASSIGN(NodeColumns c, node_columns(row));
  return node_from_row(row, c);
}

Result<EdgeColumns> edge_columns(const sql::Statement& row) { return find_columns(row, kEdgeFields); }

Result<EdgeRow> edge_from_row(const sql::Statement& row, const EdgeColumns& c, RowFields fields) {
  EdgeRow e;
  HV_ASSIGN(e.id, row.get_int(c.id));
  HV_ASSIGN(e.kind, row.get_text(c.kind));
  HV_ASSIGN(e.source_qualified, row.get_text(c.source_qualified));
  HV_ASSIGN(e.target_qualified, row.get_text(c.target_qualified));
  HV_ASSIGN(e.file_path, row.get_text(c.file_path));
  HV_ASSIGN(e.line, row.get_int(c.line));
  HV_ASSIGN(std::optional<double> confidence, row.get_opt_real(c.confidence));
  // NULL reads as 1.0, the same value the edges table gives the column by default.
  e.confidence = confidence.value_or(1.0);
  HV_ASSIGN(std::optional<std::string> tier, row.get_opt_text(c.confidence_tier));
  e.confidence_tier = tier ? confidence_tier_or_default(std::string_view(*tier)) : ConfidenceTier::Extracted;
  // Confidence and tier are read before this point because Graph readers need them; moving them
  // below would leave those readers with the defaults.
  if (fields == RowFields::Graph) return e;  // the rest are not read
  HV_ASSIGN(std::optional<std::string> extra_text, row.get_opt_text(c.extra));
  HV_ASSIGN(e.extra, parse_extra_json(extra_text));
  return e;
}

Result<EdgeRow> edge_from_row(const sql::Statement& row) {
  HV_ASSIGN(EdgeColumns c, edge_columns(row));
  return edge_from_row(row, c);
}

// The columns are found once, at the first row: a statement that returns
// no rows never asks for them.
Result<std::vector<NodeRow>> collect_node_rows(sql::Statement& stmt, size_t expected, RowFields fields) {
  std::vector<NodeRow> out;
  // Only a hint: a low `expected` costs extra growth, and a high one costs memory, but neither
  // changes the rows returned.
  out.reserve(expected);
  std::optional<NodeColumns> columns;
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    // The vector is handed over only here, at the end of the rows. An error in any step or decode
    // returns from the function and drops the rows gathered so far.
    if (!row) return out;
    if (!columns) {
      HV_ASSIGN(NodeColumns found, node_columns(stmt));
      columns = found;
    }
    HV_ASSIGN(NodeRow n, node_from_row(stmt, *columns, fields));
    out.push_back(std::move(n));
  }
}

// The same loop as collect_node_rows with the edge decoder; a change to how one ends or fails
// belongs in both.
Result<std::vector<EdgeRow>> collect_edge_rows(sql::Statement& stmt, size_t expected, RowFields fields) {
  std::vector<EdgeRow> out;
  out.reserve(expected);
  std::optional<EdgeColumns> columns;
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) return out;
    if (!columns) {
      HV_ASSIGN(EdgeColumns found, edge_columns(stmt));
      columns = found;
    }
    HV_ASSIGN(EdgeRow e, edge_from_row(stmt, *columns, fields));
    out.push_back(std::move(e));
  }
}

Result<std::vector<std::string>> collect_text_rows(sql::Statement& stmt) {
  std::vector<std::string> out;
  for (;;) {
    HV_ASSIGN(bool row, stmt.step());
    if (!row) return out;
    // Reads column 0 whatever its name, so the statement must select the wanted text first.
    HV_ASSIGN(std::string t, stmt.get_text(0));
    out.push_back(std::move(t));
  }
}

std::string placeholder_list(size_t count) {
  std::string out;
  if (count == 0) return out;
  // The result has 2 * count - 1 characters, 5 for "?,?,?", so this reserve covers it without
  // growing.
  out.reserve(count * 2);
  out += '?';
  for (size_t i = 1; i < count; ++i) out += ",?";
  return out;
}

// SQLite numbers parameters from 1, so three values with `first` 1 fill parameters 1, 2 and 3. The
// statement needs a placeholder for each value, which placeholder_list gives when called with the
// same count. Binding stops at the first failure.
Status bind_list(sql::Statement& stmt, int first, std::span<const std::string> values) {
  for (size_t i = 0; i < values.size(); ++i) HV_TRY(stmt.bind_text(first + static_cast<int>(i), values[i]));
  return {};
}

Status bind_list(sql::Statement& stmt, int first, std::span<const int64_t> values) {
  for (size_t i = 0; i < values.size(); ++i) HV_TRY(stmt.bind_int(first + static_cast<int>(i), values[i]));
  return {};
}

}  // namespace holvek
