// kept_code_spans.h: the Markdown code spans that name no single symbol,
// kept aside until one does.
//
// A code span of a Markdown file is a CROSS_ARTIFACT edge to the one node
// its name designates; post-processing deletes the edge while the name
// designates none or several. A definition added, removed or ignored later
// may make the name unique, and the file that holds the span is not parsed
// again for that, so the Markdown pass keeps what it deleted here and
// brings the edge back once its name is unique: a store brought up to date
// file by file then holds the edges a full build holds.
//
// Each span is a metadata row of its own. Its key is kKeptCodeSpanPrefix
// followed by the compact JSON array [file_path, source, name, line] (the
// identity of the edge, which the Markdown extractor writes once per
// source, name and line); its value is the edge's extra as the extractor
// writes it for an unresolved span. Removing a file's rows removes its
// kept spans (remove.h), so they never outlive the rows they came from.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/sqlite_db.h"

namespace holvek {

inline constexpr std::string_view kKeptCodeSpanPrefix = "markdown_code_span:";

struct KeptCodeSpan {
  std::string file_path;
  std::string source;
  std::string name;
  int64_t line = 0;
  std::string extra;  // JSON object text
};

// Keeps one span (no transaction of its own); the same span kept again
// replaces the earlier one.
Status keep_code_span(sql::Connection& conn, const KeptCodeSpan& span);

// Every kept span, in key order. A row whose key or value does not read as
// a span is passed over.
Result<std::vector<KeptCodeSpan>> kept_code_spans(sql::Connection& conn);

// Lets one span go (after its edge is back).
Status forget_code_span(sql::Connection& conn, const KeptCodeSpan& span);

// Lets every span of the files go (no transaction of its own).
Status forget_code_spans_of_files(sql::Connection& conn, std::span<const std::string> file_paths);

}  // namespace holvek
