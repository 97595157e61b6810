// runtime_bridge.cpp: the runtime bridge edge shared by every call handler.
#include "parser/runtime_bridge.h"

namespace holvek::parser {

std::string dynamic_bridge_target(std::string_view callee, std::string_view file_path, int64_t line) {
  std::string t = "<dynamic:";
  t.append(callee);
  t += '@';
  t.append(file_path);
  t += ':';
  t += std::to_string(line);
  t += '>';
  return t;
}

ParsedEdge runtime_bridge_edge(std::string_view source, std::string_view callee, const BridgeArgument& argument,
                               const SharedPath& file_path, int64_t line, std::string_view relationship_role,
                               std::string_view bridge_kind, std::string_view source_language) {
  // An empty literal names no file or program: it is as unknown as a
  // computed argument.
  const bool literal = argument.literal.has_value() && !argument.literal->empty();
  ParsedEdge e;
  e.kind = EdgeKind::CrossArtifact;
  e.source = std::string(source);
  e.target = literal ? *argument.literal : dynamic_bridge_target(callee, file_path ? *file_path : "", line);
  e.file_path = file_path;
  e.line = line;
  e.extra = JsonValue::object();
  e.extra["bridge_kind"] = bridge_kind;
  e.extra["confidence"] = literal ? 0.8 : 0.2;
  e.extra["confidence_tier"] = literal ? "HIGH" : "LOW";
  e.extra["evidence_kind"] = "syntax";
  e.extra["evidence_source"] = callee;
  e.extra["relationship_role"] = relationship_role;
  e.extra["source_language"] = source_language;
  e.extra["target_language"] = "unknown";
  return e;
}

}  // namespace holvek::parser
