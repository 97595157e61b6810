// Realistic C, C++, Objective-C, Swift and Dart files keep every definition.
#include <gtest/gtest.h>

#include <set>

#include "parser/dispatch.h"
#include "parser/tree_util.h"
#include "sample_file.h"

namespace holvek::parser {
namespace {

// Parses larger sample files in C, C++, Objective-C, Swift and Dart and checks that the
// definitions listed for each are found. The helper loads a sample, sends it through the
// dispatcher and returns every node but the File as its kind and qualified name, such as "Function
// config.c::config_get". The test then looks up each expected string in that set. The check goes
// one way: further definitions pass unnoticed, and since a set merges equal strings, a name
// defined twice counts once.
std::set<std::string> definitions(const std::string& name) {
  std::string source = sample(name);
  // Reported by name without stopping, so an empty sample shows up here first and then again as a
  // failure for each definition it should hold.
  EXPECT_FALSE(source.empty()) << name;
  // A new cache for each sample, so no parser is carried over from one language to the next.
  ParserCache cache;
  ParseResult r = parse_file(cache, std::nullopt, name, source);
  std::set<std::string> out;
  for (const auto& n : r.nodes)
    if (n.kind != NodeKind::File)
      out.insert(std::string(node_kind_name(n.kind)) + " " + qualified_name_of(*n.file_path, n));
  return out;
}

// The file name is also the path given to the parser, so each expected string must repeat it
// before the "::".
struct Sample {
  const char* file;
  std::vector<std::string> expected;
};

TEST(CFamilySamples, EveryDefinitionIsKept) {
  // A method is written after its class and a dot, a free function right after the "::". A method
  // that lost its class would therefore fail, as "ring_buffer.cpp::push" is not
  // "ring_buffer.cpp::RingBuffer.push".
  std::vector<Sample> samples = {
      {"config.c",
       {"Class config.c::entry_t", "Class config.c::config", "Function config.c::dup_trimmed",
        "Function config.c::add_entry", "Function config.c::config_load", "Function config.c::config_get",
        "Function config.c::config_free"}},
      {"ring_buffer.cpp",
       {"Class ring_buffer.cpp::RingBuffer", "Function ring_buffer.cpp::RingBuffer.push",
        "Function ring_buffer.cpp::RingBuffer.pop", "Function ring_buffer.cpp::RingBuffer.full",
        "Class ring_buffer.cpp::Event", "Class ring_buffer.cpp::Listener", "Function ring_buffer.cpp::Listener.~Listener",
        "Class ring_buffer.cpp::Bus", "Function ring_buffer.cpp::Bus.Bus", "Function ring_buffer.cpp::Bus.subscribe",
        "Function ring_buffer.cpp::Bus.publish", "Function ring_buffer.cpp::Bus.drain",
        "Function ring_buffer.cpp::with_retry", "Function ring_buffer.cpp::make_bus", "Function ring_buffer.cpp::main"}},
      {"Downloader.m",
       {"Class Downloader.m::DownloaderDelegate", "Class Downloader.m::Downloader", "Function Downloader.m::UserAgent",
        "Function Downloader.m::Downloader.initWithURL", "Function Downloader.m::Downloader.start",
        "Function Downloader.m::Downloader.finishWithData", "Function Downloader.m::Downloader.retryAfter"}},
      {"SessionStore.swift",
       {"Class SessionStore.swift::SessionStoring", "Class SessionStore.swift::Session",
        "Function SessionStore.swift::Session.isExpired", "Class SessionStore.swift::SessionError",
        "Class SessionStore.swift::FileSessionStore", "Function SessionStore.swift::FileSessionStore.load",
        "Function SessionStore.swift::FileSessionStore.save", "Function SessionStore.swift::FileSessionStore.url",
        "Function SessionStore.swift::FileSessionStore.decode",
        "Function SessionStore.swift::FileSessionStore.purgeExpired",
        "Function SessionStore.swift::FileSessionStore.listIDs",
        "Function SessionStore.swift::FileSessionStore.remove", "Class SessionStore.swift::SessionCache",
        "Function SessionStore.swift::SessionCache.put", "Function SessionStore.swift::SessionCache.get"}},
      {"sync_service.dart",
       {"Class sync_service.dart::Repository", "Function sync_service.dart::Repository.find",
        "Function sync_service.dart::Repository.put", "Class sync_service.dart::Logging",
        "Function sync_service.dart::Logging.log", "Class sync_service.dart::SyncState",
        "Class sync_service.dart::SyncService", "Function sync_service.dart::SyncService.find",
        "Function sync_service.dart::SyncService.put", "Function sync_service.dart::SyncService.syncAll",
        "Function sync_service.dart::SyncService.progress", "Function sync_service.dart::SyncService.dispose",
        "Function sync_service.dart::main"}},
  };
  for (const Sample& s : samples) {
    std::set<std::string> got = definitions(s.file);
    // Each missing definition is a failure of its own, so one run names them all.
    for (const std::string& want : s.expected) EXPECT_TRUE(got.contains(want)) << s.file << ": " << want;
  }
}

}  // namespace
}  // namespace holvek::parser
