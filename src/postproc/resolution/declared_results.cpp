// declared_results.cpp: reading a definition's declared result type.
#include "postproc/resolution/declared_results.h"

namespace holvek {

namespace {

// A name held by several nodes yields one arbitrary row, since there is a LIMIT but no ORDER BY.
constexpr const char* kReturnType = "SELECT return_type FROM nodes WHERE qualified_name = ? LIMIT 1";

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Takes off one matching pair of quotes and the blanks on both sides of it; a lone or mismatched
// quote stays.
std::string_view unquoted(std::string_view text) {
  text = trimmed(text);
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
    text = trimmed(text.substr(1, text.size() - 2));
  return text;
}

// Optional[X] (any prefix: t.Optional, typing.Optional) -> X.
std::string_view without_optional(std::string_view text) {
  constexpr std::string_view kOptional = "Optional[";
  size_t at = text.find(kOptional);
  if (at == std::string_view::npos || text.back() != ']') return text;
  std::string_view prefix = text.substr(0, at);
  // The wrapper must start the text or follow a dot, so List[Optional[C]] comes back whole.
  if (!prefix.empty() && prefix.back() != '.') return text;
  // For t.Optional[C], at is 2 and the size 13, so one character is taken from offset 11: C.
  return unquoted(text.substr(at + kOptional.size(), text.size() - at - kOptional.size() - 1));
}

}  // namespace

std::string plain_result_type(std::string_view annotation) {
  std::string_view text = without_optional(unquoted(annotation));
  // X | None, None | X: the side that is not None (one "|" at most).
  if (size_t bar = text.find('|'); bar != std::string_view::npos && text.find('|', bar + 1) == std::string_view::npos) {
    std::string_view left = unquoted(text.substr(0, bar));
    std::string_view right = unquoted(text.substr(bar + 1));
    if (right == "None") text = left;
    else if (left == "None") text = right;
  }
  return std::string(unquoted(text));
}

Result<std::optional<std::string>> declared_result_type(sql::Connection& conn, std::string_view qualified) {
  HV_ASSIGN(sql::Statement stmt, conn.cached(kReturnType));
  HV_TRY(stmt.bind_text(1, qualified));
  HV_ASSIGN(bool row, stmt.step());
  // A NULL return_type fails the type test, so it ends like a missing row.
  if (!row || stmt.column_type(0) != SQLITE_TEXT) return std::nullopt;
  std::string type = plain_result_type(stmt.raw_text(0));
  // Text such as Optional[] strips down to nothing and counts as no declared type.
  if (type.empty()) return std::nullopt;
  return type;
}

}  // namespace holvek
