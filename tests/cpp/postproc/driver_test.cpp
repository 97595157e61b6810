// The post-processing driver and the store's record of due work: a run
// whose steps all succeed takes its files off the record, a run with a
// failed step keeps them, with the files whose edges it rewrote.
#include "postproc/driver.h"

#include <gtest/gtest.h>

#include "graph/post_processing_due.h"
#include "graph/query_fixture.h"

namespace holvek {
namespace {

using Paths = std::vector<std::string>;

class DriverDueRecord : public testing::QueryStore {
 protected:
  // a.py holds a flow (f calls g); b.py calls g by its bare name, which
  // resolution points at a.py::g, while b.py is never handed to a run.
  void SetUp() override {
    QueryStore::SetUp();
    node("File", "a.py", "a.py");
    node("Function", "f", "a.py");
    node("Function", "g", "a.py");
    edge("CALLS", "a.py::f", "a.py::g", "a.py");
    node("File", "b.py", "b.py");
    node("Function", "h", "b.py");
    edge("IMPORTS_FROM", "b.py", "a.py::g", "b.py");
    edge("CALLS", "b.py::h", "g", "b.py");
    const Paths stored = {"a.py"};
    ASSERT_TRUE(mark_post_processing_due(conn, stored).has_value());
  }

  // Stands in for a full disk or a lock held past the busy timeout.
  void fail_flows() {
    exec("CREATE TRIGGER fail_flows BEFORE INSERT ON flows BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
  }

  std::string run(std::optional<Paths> changed) {
    PostProcessingArgs args;
    args.manifest_nodes_json = args.manifest_edges_json = "[]";
    args.changed_files = std::move(changed);
    return run_post_processing_json(conn, args);
  }

  Paths due() {
    auto paths = post_processing_due(conn);
    EXPECT_TRUE(paths.has_value()) << paths.error().message();
    return paths.value_or(Paths{});
  }
};

TEST_F(DriverDueRecord, AFailedStepKeepsTheWorkDueUntilARunSucceeds) {
  struct Case {
    const char* road;
    std::optional<Paths> changed;
    Paths due_after_failure;
  };
  const Case cases[] = {
      // The changed file stays due, and b.py, whose call the failed run
      // resolved: the next run finds nothing to rewrite there.
      {"incremental", Paths{"a.py"}, {"a.py", "b.py"}},
      // A full run keeps the record it found, plus the rewritten files.
      {"full", std::nullopt, {"a.py", "b.py"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.road);
    SetUp();
    fail_flows();
    const std::string failed = run(c.changed);
    EXPECT_NE(failed.find("\"warnings\":[\"Flow detection failed: "), std::string::npos) << failed;
    EXPECT_NE(failed.find("disk is full"), std::string::npos) << failed;
    EXPECT_EQ(due(), c.due_after_failure);
    // A second failing run gives nothing up either.
    run(c.changed ? std::optional<Paths>(due()) : std::nullopt);
    EXPECT_EQ(due(), c.due_after_failure);
    exec("DROP TRIGGER fail_flows");
    const std::string done = run(c.changed ? std::optional<Paths>(due()) : std::nullopt);
    EXPECT_EQ(done.find("warnings"), std::string::npos) << done;
    EXPECT_EQ(due(), Paths{});
  }
}

}  // namespace
}  // namespace holvek
