// patterns.cpp: the texts of the shared patterns, written for RE2.
//
// Where a pattern needs Unicode \w or \s, the class is spelled out with
// HV_RE_WORD / HV_RE_SPACE (RE2's own \w and \s are ASCII). RE2's \b is the
// ASCII word boundary. The verbose artifact-path pattern is written without
// its layout white space.
#include "parser/patterns.h"

// Defines the pattern texts as constants and lists their addresses in one table. A text is often
// glued together from adjacent string literals: raw ones for the ASCII parts, and W and S,
// bracketed classes that match one word or white-space character, so a quantifier that opens the
// next literal applies to the class. constinit has the objects ready before any dynamic
// initialisation runs.
#define W "[" HV_RE_WORD "]"
#define S "[" HV_RE_SPACE "]"

namespace holvek::parser {

// The lazy target group leaves trailing blanks to the end of the pattern: "holvek: see a.b  "
// gives see and a.b.
constinit const SharedRegex DIRECTIVE_PATTERN{R"re((?i)\bholvek:)re" S "*([A-Za-z][A-Za-z-]*)" S "+(.+?)" S "*$"};
constinit const SharedRegex DIRECTIVE_HEAD_PATTERN{R"re((?i)\bholvek:)re" S "*([A-Za-z][A-Za-z-]*)" S "+"};

// CREATE OR REPLACE VIEW db.t gives db.t; a backquoted part keeps its backquotes in group 1.
constinit const SharedRegex SQL_TABLE_REFERENCE_PATTERN{
    "(?i)(?:FROM|JOIN|INTO|CREATE" S "+(?:OR" S "+REPLACE" S "+)?(?:TABLE|VIEW)|INSERT" S "+OVERWRITE)" S
    "+((?:`[^`]+`|" W "+)(?:\\.(?:`[^`]+`|" W "+))*)"};
constinit const SharedRegex CELL_CALL_PATTERN{R"re(\b([A-Za-z_.][A-Za-z0-9_.]*))re" S R"re(*\()re"};
constinit const SharedRegex R_FUNCTION_DEFINITION_PATTERN{
    "^" S "*([A-Za-z_.][A-Za-z0-9_.]*)" S "*<-" S "*function" S R"re(*(\([^)]*\)))re"};

constinit const SharedRegex CELL_ATTRIBUTE_PATTERN{"(" W R"re(+)="([^"]*)")re"};
// RE2 has no lookaround, so the bordering dot or blank is part of the match. "python .markdown"
// matches, markdownlint does not.
constinit const SharedRegex MARKDOWN_WORD_PATTERN{"(?:^|[." HV_RE_SPACE "])markdown(?:[." HV_RE_SPACE "]|$)"};
constinit const SharedRegex SQL_WORD_PATTERN{"(?:^|[." HV_RE_SPACE "])sql(?:[." HV_RE_SPACE "]|$)"};
constinit const SharedRegex MARIMO_BRACES_PATTERN{R"re(\{.*marimo.*\})re"};
constinit const SharedRegex SQL_BRACES_PATTERN{R"re(\{.*sql.*\})re"};
constinit const SharedRegex PYTHON_BRACES_PATTERN{R"re(\{.*python.*\})re"};

constinit const SharedRegex DOTTED_IDENTIFIER_PATTERN{R"re(^[A-Za-z_][A-Za-z0-9_]*(?:\.[A-Za-z_][A-Za-z0-9_]*)*$)re"};
constinit const SharedRegex CODE_SPAN_PATTERN{"`([^`\\n]+)`"};
// For [x](a.md "T") group 1 is a.md "T", title included; TRAILING_TITLE_PATTERN matches the title
// together with the blanks before it.
constinit const SharedRegex INLINE_LINK_PATTERN{R"re(\[[^\]]+\]\(([^)]+)\))re"};
constinit const SharedRegex TRAILING_TITLE_PATTERN{S R"re(+(?:"[^"]*"|'[^']*'))re" S "*$"};
constinit const SharedRegex REFERENCE_DEFINITION_PATTERN{R"re(^\[[^\]]+\]:)re"};

constinit const SharedRegex MODULE_SOURCE_PATTERN{"source" S "*=" S R"re(*(["'][^"']+["']))re"};
// The order of the alternatives decides the groups: data.aws_ami.web must meet the data form
// first, or it would match as the pair data and aws_ami in groups 6-7. aws_instance.web.id fills
// 6-7 with aws_instance and web.
constinit const SharedRegex TERRAFORM_REFERENCE_PATTERN{
    R"re(\b(?:(data)\.([A-Za-z_][A-Za-z0-9_]*)\.([A-Za-z_][A-Za-z0-9_]*)|((?:module|var|local|output|provider|check))\.([A-Za-z_][A-Za-z0-9_]*)|([A-Za-z_][A-Za-z0-9_]*)\.([A-Za-z_][A-Za-z0-9_]*))\b)re"};
constinit const SharedRegex TERRAFORM_CALL_PATTERN{R"re(\b([A-Za-z_][A-Za-z0-9_]*))re" S R"re(*\()re"};
constinit const SharedRegex HANDLER_ASSIGNMENT_PATTERN{R"re((?m)\b(handler|entry_point))re" S "*=" S
                                                       R"re(*("(?:\\.|[^"\\])*"|'(?:\\.|[^'\\])*'))re"};
// A path with a slash, such as build/app, needs no extension; a bare name counts only with a
// listed one, as in app.zip. The hyphen stands last in the name classes, so it is literal.
constinit const SharedRegex ARTIFACT_PATH_PATTERN{
    R"re((?:\$\{path\.(?:module|root)\}/|\./|\.\./|/)?)re"
    "[" HV_RE_WORD ".-]+(?:/[" HV_RE_WORD ".-]+)+"
    R"re((?:\.[A-Za-z0-9_+-]+)?)re"
    "|"
    "[" HV_RE_WORD R"re(.-]+\.(?:py|sh|bash|js|mjs|cjs|ts|tsx|jsx|go|rs|rb|php|pl|R|jl|lua|ex|exs|zip))re"};
constinit const SharedRegex COMMAND_ASSIGNMENT_PATTERN{R"re((?m)\bcommand)re" S "*=" S
                                                       R"re(*("(?:\\.|[^"\\])*"|'(?:\\.|[^'\\])*'))re"};
constinit const SharedRegex LOCAL_EXEC_PATTERN{"provisioner" S R"re(+"local-exec")re"};
constinit const SharedRegex ASSIGNMENT_LINE_PATTERN{"^" S "*([A-Za-z_][A-Za-z0-9_]*)" S "*=" S "*(.*)$"};
// An empty "" also matches, with group 1 empty, so the form is told by which group took part, not
// by its text.
constinit const SharedRegex LABEL_TOKEN_PATTERN{R"re("([^"]*)"|'([^']*)'|([A-Za-z_][A-Za-z0-9_-]*))re"};

const SharedRegex* const* all_shared_patterns(size_t& count) {
  // The table is kept by hand: a new pattern must be added here to be covered by the count.
  static const SharedRegex* const kAll[] = {
      &DIRECTIVE_PATTERN,          &DIRECTIVE_HEAD_PATTERN,      &SQL_TABLE_REFERENCE_PATTERN, &CELL_CALL_PATTERN,
      &R_FUNCTION_DEFINITION_PATTERN, &CELL_ATTRIBUTE_PATTERN,   &MARKDOWN_WORD_PATTERN,
      &SQL_WORD_PATTERN,           &MARIMO_BRACES_PATTERN,       &SQL_BRACES_PATTERN,
      &PYTHON_BRACES_PATTERN,      &DOTTED_IDENTIFIER_PATTERN,   &CODE_SPAN_PATTERN,
      &INLINE_LINK_PATTERN,        &TRAILING_TITLE_PATTERN,      &REFERENCE_DEFINITION_PATTERN,
      &MODULE_SOURCE_PATTERN,      &TERRAFORM_REFERENCE_PATTERN, &TERRAFORM_CALL_PATTERN,
      &HANDLER_ASSIGNMENT_PATTERN, &ARTIFACT_PATH_PATTERN,       &COMMAND_ASSIGNMENT_PATTERN,
      &LOCAL_EXEC_PATTERN,         &ASSIGNMENT_LINE_PATTERN,     &LABEL_TOKEN_PATTERN,
  };
  count = sizeof kAll / sizeof kAll[0];
  return kAll;
}

}  // namespace holvek::parser
