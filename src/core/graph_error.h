// graph_error.h: the error value of every store operation.
//
// Inside the module failures travel as GraphError values (see result.h);
// the Python boundary turns them into RuntimeError with message() as text,
// except OutOfMemory, which becomes MemoryError.
#pragma once

#include <string>
#include <utility>

namespace holvek {

enum class ErrorKind {
  Sqlite,            // "sqlite error: {}"
  Json,              // "json error: {}"
  SystemClock,       // "system clock error"
  InvalidEmbedding,  // "invalid embedding data: {}"
  OutOfMemory,       // "sqlite error: out of memory": SQLite was refused memory
};

struct GraphError {
  ErrorKind kind = ErrorKind::Sqlite;
  std::string detail;

  static GraphError sqlite(std::string text) { return {ErrorKind::Sqlite, std::move(text)}; }
  static GraphError json(std::string text) { return {ErrorKind::Json, std::move(text)}; }
  static GraphError system_clock() { return {ErrorKind::SystemClock, {}}; }
  static GraphError out_of_memory() { return {ErrorKind::OutOfMemory, "out of memory"}; }
  static GraphError invalid_embedding(std::string text) {
    return {ErrorKind::InvalidEmbedding, std::move(text)};
  }

  // The display text that reaches Python.
  std::string message() const;
};

}  // namespace holvek
