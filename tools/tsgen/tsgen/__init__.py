"""Parse-table and lexer generator for tree-sitter grammars (language ABI 15)."""
