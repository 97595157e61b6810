// sample_file.h: reads the realistic source files kept under
// tests/cpp/parser/lang/samples/ for the parser tests.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace holvek::parser {

// The bytes of samples/<name>; empty when the file cannot be read.
inline std::string sample(const std::string& name) {
  std::ifstream in(std::string(HOLVEK_SOURCE_DIR) + "/tests/cpp/parser/lang/samples/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace holvek::parser
