// artifact_refs.h: resolution of the bridges that name code symbols from
// documents and Terraform configurations.
//
// Documentation references (Markdown code spans and directive comments) and
// Terraform handler attributes are CROSS_ARTIFACT edges that carry the
// symbol's text under `original_symbol_name` in extra. These passes point
// each at the one node that text designates, or mark (Markdown) or leave
// (Terraform) it unresolved. A Markdown code span that designates none or
// several is deleted and kept aside (graph/kept_code_spans.h); a later run
// brings it back, counted as resolved, once its name designates one node.
// Each pass is one BEGIN IMMEDIATE transaction.
#pragma once

#include <cstdint>

#include "core/result.h"
#include "core/sqlite_db.h"

namespace holvek {

struct MarkdownRefCounts {
  int64_t resolved = 0;          // retargeted from an unresolved marker, or a kept span back
  int64_t dropped = 0;           // returned to the marker, or deleted and kept (code spans)
  int64_t re_resolved = 0;       // retargeted from another node
  int64_t still_unresolved = 0;  // already at their marker
};

struct TerraformRefCounts {
  int64_t resolved = 0;
  int64_t still_unresolved = 0;
};

Result<MarkdownRefCounts> resolve_markdown_artifact_refs(sql::Connection& conn);
Result<TerraformRefCounts> resolve_terraform_artifact_refs(sql::Connection& conn);

}  // namespace holvek
