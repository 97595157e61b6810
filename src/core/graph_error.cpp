// graph_error.cpp: display texts of GraphError.
#include "core/graph_error.h"

namespace holvek {

std::string GraphError::message() const {
  switch (kind) {
    case ErrorKind::Sqlite: return "sqlite error: " + detail;
    case ErrorKind::Json: return "json error: " + detail;
    case ErrorKind::SystemClock: return "system clock error";
    case ErrorKind::InvalidEmbedding: return "invalid embedding data: " + detail;
    // The same prefix as Sqlite: only the kind tells the two apart, so the text cannot.
    case ErrorKind::OutOfMemory: return "sqlite error: " + detail;
  }
  // Reached only when kind holds no listed enumerator.
  return detail;
}

}  // namespace holvek
