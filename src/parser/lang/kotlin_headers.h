// kotlin_headers.h: parsing a Kotlin file, with class headers that break
// the line before their primary constructor read as one line.
#pragma once

#include <string_view>

#include "parser/tree_util.h"

namespace holvek::parser {

// The tree of `source` (parse_source). The pinned grammar ends a class
// declaration at a line break after its name or type parameters, where
// Kotlin lets the header go on with the primary constructor and its
// modifiers or annotations on the next lines (`class A\nprivate
// constructor(...) {`), and at one before type constraints on a later
// line (`class A<T>\nwhere T : B {`): the body then becomes a stray call's
// lambda.
// Such a file is parsed again with those line breaks read as spaces, and
// the tree's rows are edited back to the file's, so that its nodes are the
// ones the header on one line gives, on the file's lines. A `fun
// interface`, which the grammar misreads too, is parsed as an interface,
// and an object expression or companion object that delegates to a value
// and has a body (`object : I by d { ... }`, whose body the grammar reads
// as a lambda passed to `d`, failing the statement and the members after
// it) as one whose supertype's constructor is called with `d`. Annotations
// at the top level that the grammar reads as an annotated expression of the
// declaration after them (`@A\n@B\npublic actual open class C { }`, the
// class then lost) are blanked, so that the declaration is read as one.
// An assignment to a property or element of a call's result in a nested
// block (`if (u) { f(x).next = y }`), which the grammar fails, ending the
// class around it early, is read as two statements (its operator as `;`).
// Null as parse_source is.
TreePtr parse_kotlin_source(TSParser* parser, std::string_view source);

}  // namespace holvek::parser
