// own_grammar_parsers.cpp: parser constructors of the system's own Markdown
// and Terraform grammars (src/grammars/markdown, src/grammars/terraform).
#include "parser/grammars.h"

extern "C" {
const TSLanguage* tree_sitter_markdown(void);
const TSLanguage* tree_sitter_terraform(void);
}

namespace holvek::parser {

ParserPtr new_markdown_parser() { return new_parser_for(tree_sitter_markdown()); }
ParserPtr new_terraform_parser() { return new_parser_for(tree_sitter_terraform()); }

}  // namespace holvek::parser
