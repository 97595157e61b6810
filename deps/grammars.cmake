# The public tree-sitter grammars the module links: a name and the folder
# (relative to node_modules) that holds its generated parser.c and, where the
# grammar has one, its external scanner.
set(HOLVEK_GRAMMARS
  python       tree-sitter-python/src
  rust         tree-sitter-rust/src
  javascript   tree-sitter-javascript/src
  typescript   tree-sitter-typescript/typescript/src
  tsx          tree-sitter-typescript/tsx/src
  bash         tree-sitter-bash/src
  go           tree-sitter-go/src
  java         tree-sitter-java/src
  ruby         tree-sitter-ruby/src
  c_sharp      tree-sitter-c-sharp/src
  php          tree-sitter-php/php/src
  kotlin       tree-sitter-kotlin/src
  scala        tree-sitter-scala/src
  solidity     tree-sitter-solidity/src
  dart         @sengac/tree-sitter-dart/src
  lua          @tree-sitter-grammars/tree-sitter-lua/src
  luau         tree-sitter-luau/src
  c            tree-sitter-c/src
  cpp          tree-sitter-cpp/src
  objc         tree-sitter-objc/src
  elixir       tree-sitter-elixir/src
  gdscript     tree-sitter-gdscript/src
  r            @eagleoutice/tree-sitter-r/src
  julia        tree-sitter-julia/src
  perl         tree-sitter-perl/src
  vue          tree-sitter-vue/src
  svelte       tree-sitter-svelte/src
  zig          @tree-sitter-grammars/tree-sitter-zig/src
  powershell   tree-sitter-powershell/src
  swift        tree-sitter-swift/src
  # test-only grammars (parse-table generator comparisons)
  json                tree-sitter-json/src
  embedded_template   tree-sitter-embedded-template/src
  css                 tree-sitter-css/src
)
