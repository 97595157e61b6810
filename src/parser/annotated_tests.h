// annotated_tests.h: Java and Kotlin test methods, found by the annotation
// a test framework runs them by (`@Test`, `@ParameterizedTest`, ...) in the
// header of the method's declaration, and JUnit 3's `public void testX()`
// of a test file.
#pragma once

#include <string_view>
#include <vector>

#include "parser/records.h"

namespace holvek::parser {

// Whether an annotation's name, its last dotted part (`org.junit.Test`),
// marks a method a test framework runs.
bool is_test_annotation(std::string_view name);

// Makes each Function node of a Java or Kotlin file that is a test a Test
// node (is_test set). A node's header is read from where its syntax begins
// (its line and byte column in `source`) to its parameter list: the
// annotations and modifiers, each node's once, so the cost is linear in the
// file. `java` adds JUnit 3's rule: in a file of a test folder, a method
// named test... without parameters.
void mark_annotated_tests(std::string_view source, bool java, std::vector<ParsedNode>& nodes);

}  // namespace holvek::parser
