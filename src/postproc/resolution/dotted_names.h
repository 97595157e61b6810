// dotted_names.h: the segments of a dotted name ("a.b.Outer.Inner") as the
// type indexes of the Java, C# and Kotlin passes split them.
#pragma once

#include <string_view>

namespace holvek {

// "Inner" of "a.b.Outer.Inner"; the whole name when it has no dot.
inline std::string_view last_segment(std::string_view dotted) {
  size_t dot = dotted.rfind('.');
  return dot == std::string_view::npos ? dotted : dotted.substr(dot + 1);
}

// "a.b.Outer" of "a.b.Outer.Inner"; empty when the name has no dot.
inline std::string_view before_last_segment(std::string_view dotted) {
  size_t dot = dotted.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : dotted.substr(0, dot);
}

}  // namespace holvek
