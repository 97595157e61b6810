// csharp_stub.cpp: placeholder for the C# walker until it is written; the walk adds nothing, so a file keeps its File node alone.
// The file that implements the language replaces this one.
#include "parser/extractors.h"

namespace holvek::parser {

void collect_csharp_interfaces(TSNode, std::string_view, StringSet&) {}
void collect_csharp_type_names(TSNode, std::string_view, StringSet&) {}
void walk_csharp_node(TSNode, CSharpWalkContext&, NodeList&, EdgeList&) {}

}  // namespace holvek::parser
