// address_lines.h: the lines outside a node that hold part of its address.
//
// A Terraform JSON entry's node spans the entry (its name's key to the end
// of its value), but the keys that make up the rest of its address lie
// above it: "resource" and "aws_s3_bucket" for resource.aws_s3_bucket.b.
// The parser keeps the lines of those keys in the node's `extra` under
// kAddressLinesKey, so that a change on such a line maps to the entries it
// addresses as a change inside them does.
#pragma once

#include <cstdint>

#include "core/json_value.h"

namespace holvek {

inline constexpr const char* kAddressLinesKey = "address_lines";

// Whether a line of first..last (inclusive) is one of the address lines
// `extra` lists; false when it lists none.
bool touches_address_line(const JsonValue& extra, int64_t first, int64_t last);

}  // namespace holvek
