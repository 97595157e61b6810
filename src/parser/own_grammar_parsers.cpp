// own_grammar_parsers.cpp: parser constructors of the system's own Markdown
// and Terraform grammars. Until those grammars are linked, both yield no
// parser, and Markdown and Terraform files parse to their File node alone.
#include "parser/grammars.h"

namespace holvek::parser {

ParserPtr new_markdown_parser() { return nullptr; }
ParserPtr new_terraform_parser() { return nullptr; }

}  // namespace holvek::parser
