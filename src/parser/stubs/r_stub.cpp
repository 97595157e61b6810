// r_stub.cpp: placeholder for the R walker until it is written; the walk adds nothing, so a file keeps its File node alone.
// The file that implements the language replaces this one.
#include "parser/extractors.h"

namespace holvek::parser {

void walk_r_node(TSNode, std::string_view, const SharedPath&, NodeList&, EdgeList&) {}

}  // namespace holvek::parser
