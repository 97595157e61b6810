// artifact_refs.h: resolution of the bridges that name code symbols from
// documents and Terraform configurations.
//
// Documentation references (Markdown code spans and directive comments) and
// Terraform handler attributes are CROSS_ARTIFACT edges that carry the
// symbol's text under `original_symbol_name` in extra. These passes point
// each at the one node that text designates, or mark (Markdown) or leave
// (Terraform) it unresolved. Each pass is one BEGIN IMMEDIATE transaction.
#pragma once

#include <cstdint>

#include "core/result.h"
#include "core/sqlite_db.h"

namespace holvek {

struct MarkdownRefCounts {
  int64_t resolved = 0;          // retargeted from an unresolved marker
  int64_t dropped = 0;           // returned to the marker, or deleted (code spans)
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
