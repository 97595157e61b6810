// java_stub.cpp: placeholder for the Java walker until it is written; the walk adds nothing, so a file keeps its File node alone.
// The file that implements the language replaces this one.
#include "parser/extractors.h"

namespace holvek::parser {

void walk_java_node(TSNode, const JavaWalkContext&, NodeList&, EdgeList&) {}

}  // namespace holvek::parser
