/* The generated parser and the scanner of this grammar include
** "tree_sitter/parser.h"; the one definition is shared by both grammars. */
#include "../../tree_sitter/parser.h"
