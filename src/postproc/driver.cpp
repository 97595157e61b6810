// driver.cpp: the twelve post-processing steps in their fixed order and the
// JSON result.
#include "postproc/driver.h"

#include <array>
#include <functional>
#include <future>
#include <set>
#include <string_view>

#include "core/json_reader.h"
#include "core/json_writer.h"
#include "graph/change_record.h"
#include "graph/fts.h"
#include "graph/loaders.h"
#include "graph/metadata.h"
#include "graph/post_processing_due.h"
#include "graph/single_writes.h"
#include "graph/wal_checkpointer.h"
#include "graph/flows/flows.h"
#include "postproc/communities/communities.h"
#include "postproc/flow_trace_task.h"
#include "postproc/graph_snapshot.h"
#include "postproc/resolution/artifact_refs.h"
#include "postproc/resolution/bare_names.h"
#include "postproc/resolution/manifest_bridges.h"
#include "postproc/scores/centrality.h"

namespace holvek {

namespace {

constexpr int64_t kFlowMaxDepth = 15;

// The result fields, in the order of the JSON keys.
enum Field {
  kSignatures,
  kFtsIndexed,
  kBareCalls,
  kBareInheritance,
  kDemoted,
  kMarkdownResolved,
  kMarkdownDropped,
  kMarkdownReResolved,
  kMarkdownStillUnresolved,
  kTerraformResolved,
  kTerraformStillUnresolved,
  kManifestEdges,
  kManifestNodes,
  kFlows,
  kCommunities,
  kHubScores,
  kBridgeScores,
  kFieldCount,
};

constexpr std::array<const char*, kFieldCount> kFieldKeys = {
    "signatures_computed",
    "fts_indexed",
    "bare_call_targets_resolved",
    "bare_inheritance_targets_resolved",
    "unresolved_endpoint_edges_demoted",
    "markdown_artifact_refs_resolved",
    "markdown_artifact_refs_dropped",
    "markdown_artifact_refs_re_resolved",
    "markdown_artifact_refs_still_unresolved",
    "terraform_artifact_refs_resolved",
    "terraform_artifact_refs_still_unresolved",
    "manifest_bridges_edges",
    "manifest_bridges_nodes",
    "flows_detected",
    "communities_detected",
    "hub_scores_persisted",
    "bridge_scores_persisted",
};

struct RunState {
  std::array<std::optional<int64_t>, kFieldCount> fields;
  std::vector<std::string> warnings;
  // The full road's graph snapshot, taken before the flows are traced and
  // shared by communities and scores: pending while it is loaded and
  // derived beside the flows, then ready.
  std::future<Result<GraphSnapshot>> pending;
  std::optional<GraphSnapshot> snapshot;
  // The full road's traced flows, stored after the communities and scores.
  std::future<Result<std::vector<FlowInput>>> pending_flows;
  // The incremental road's community decision, made before the flows are
  // traced; a detection of the whole graph then runs in `pending`.
  std::optional<CommunityUpdatePlan> community_plan;
  // Files whose edges the resolution steps rewrote.
  RewrittenFiles rewritten;
  // What the name passes decide again (taken by the calls pass), and
  // whether the inheritance pass completed with them: the demotion pass
  // settles the notes only then.
  NameChanges names;
  bool bases_decided = false;
};

// The incremental road's files for flows, communities and scores: the
// changed files, then the unchanged ones whose edges resolution rewrote
// (a definition they call was renamed, removed or added elsewhere).
std::vector<std::string> affected_files(const PostProcessingArgs& args, const RunState& s) {
  std::vector<std::string> files = *args.changed_files;
  std::set<std::string_view> seen(args.changed_files->begin(), args.changed_files->end());
  for (const std::string& file : s.rewritten)
    if (!seen.contains(file)) files.push_back(file);
  return files;
}

// The number of elements of `text` read as one JSON array, else 0.
int64_t json_array_length(std::string_view text) {
  JsonReader reader(text);
  if (!reader.begin_array("a sequence")) return 0;
  int64_t n = 0;
  for (;;) {
    auto more = reader.next_element();
    if (!more) return 0;
    if (!*more) break;
    if (!reader.skip_value()) return 0;
    ++n;
  }
  return reader.finish() ? n : 0;
}

void set_centrality(RunState& s, const CentralityCounts& counts) {
  if (auto it = counts.find("hub_scores_persisted"); it != counts.end()) s.fields[kHubScores] = it->second;
  if (auto it = counts.find("bridge_scores_persisted"); it != counts.end()) s.fields[kBridgeScores] = it->second;
}

Status community_step(sql::Connection& conn, const PostProcessingArgs& args, bool incremental, RunState& s) {
  if (incremental) {
    // Planning failed: its warning stands for the step.
    if (!s.community_plan) return {};
    std::vector<DetectedCommunity>* whole = nullptr;
    if (s.pending.valid()) {
      // A snapshot that could not be read leaves the detection to the store.
      Result<GraphSnapshot> snapshot = s.pending.get();
      if (snapshot) {
        s.snapshot = std::move(*snapshot);
        whole = &s.snapshot->communities;
      }
    }
    HV_ASSIGN(int64_t n, apply_community_plan(conn, std::move(*s.community_plan), args.min_community_size, whole));
    s.fields[kCommunities] = n;
    return {};
  }
  std::vector<DetectedCommunity> detected;
  if (s.snapshot) {
    detected = std::move(s.snapshot->communities);
  } else {
    HV_ASSIGN(detected, detect_communities_full(conn, args.min_community_size));
  }
  HV_ASSIGN(std::string json, write_community_json(detected));
  HV_ASSIGN(int64_t stored, store_communities_json(conn, json));
  s.fields[kCommunities] = stored;
  return {};
}

std::string result_json(const RunState& s) {
  std::string out;
  JsonWriter w(out);
  w.begin_object();
  for (size_t i = 0; i < kFieldCount; ++i) {
    if (!s.fields[i]) continue;
    w.key(kFieldKeys[i]);
    w.int64(*s.fields[i]);
  }
  if (!s.warnings.empty()) {
    w.key("warnings");
    w.begin_array();
    for (const std::string& warning : s.warnings) w.string(warning);
    w.end_array();
  }
  w.end_object();
  return out;
}

}  // namespace

std::string run_post_processing_json(sql::Connection& conn, const PostProcessingArgs& args,
                                     std::vector<std::string>* notices) {
  // Every step commits; the log's pages are copied back into the database
  // file on a helper thread meanwhile, not at the steps' commits.
  WalCheckpointer checkpointer(conn);
  const bool incremental = args.changed_files && !args.changed_files->empty();
  // Both manifest lists exactly "[]": nothing to replace, the stored bridges stay.
  const bool no_manifest = args.manifest_nodes_json == "[]" && args.manifest_edges_json == "[]";
  RunState s;
  // A note of the change record that no reader can take (another program
  // wrote it) goes with its part before the steps read the record, so the
  // steps look at that part's tables whole instead of failing on it.
  Result<std::vector<std::string>> dropped = drop_unreadable_notes(conn);
  if (!dropped) {
    s.warnings.push_back("Change record check failed: " + dropped.error().message());
  } else if (notices) {
    for (std::string& notice : *dropped) notices->push_back(std::move(notice));
  }
  if (!incremental) {
    // Every derived table is written afresh: the summaries will be too, so
    // what changes need not be noted meanwhile (change_record.h).
    Status stopped = sql::with_transaction(conn, stop_summary_tracking);
    if (!stopped) s.warnings.push_back("Summary change record failed: " + stopped.error().message());
  }
  using Step = std::function<Status()>;
  const std::array<Step, 12> steps = {
      [&]() -> Status {
        HV_ASSIGN(s.fields[kSignatures], compute_missing_signatures(conn));
        return {};
      },
      [&]() -> Status {
        if (incremental) {
          HV_ASSIGN(s.fields[kFtsIndexed], sync_fts_for_file_paths(conn, *args.changed_files, args.max_source_bytes));
          return {};
        }
        HV_ASSIGN(std::optional<std::string> root, get_metadata(conn, "repo_root"));
        HV_ASSIGN(s.fields[kFtsIndexed], rebuild_fts_documents(conn, root, args.max_source_bytes));
        return {};
      },
      [&]() -> Status {
        NameChanges taken;
        HV_ASSIGN(s.fields[kBareCalls],
                  resolve_bare_call_targets(conn, &s.rewritten, &taken, !incremental,
                                            incremental ? &*args.changed_files : nullptr));
        s.names = std::move(taken);
        return {};
      },
      [&]() -> Status {
        HV_ASSIGN(s.fields[kBareInheritance],
                  resolve_bare_inheritance_targets(conn, &s.rewritten, s.names.taken ? &s.names : nullptr));
        s.bases_decided = s.names.taken;
        return {};
      },
      [&]() -> Status {
        HV_ASSIGN(MarkdownRefCounts n, resolve_markdown_artifact_refs(conn));
        s.fields[kMarkdownResolved] = n.resolved;
        s.fields[kMarkdownDropped] = n.dropped;
        s.fields[kMarkdownReResolved] = n.re_resolved;
        s.fields[kMarkdownStillUnresolved] = n.still_unresolved;
        return {};
      },
      [&]() -> Status {
        HV_ASSIGN(TerraformRefCounts n, resolve_terraform_artifact_refs(conn));
        s.fields[kTerraformResolved] = n.resolved;
        s.fields[kTerraformStillUnresolved] = n.still_unresolved;
        return {};
      },
      [&]() -> Status {
        HV_ASSIGN(s.fields[kDemoted],
                  demote_unresolved_endpoint_edges(conn, &s.rewritten, s.bases_decided ? &s.names : nullptr));
        return {};
      },
      [&]() -> Status {
        if (no_manifest) {
          s.fields[kManifestEdges] = 0;
          s.fields[kManifestNodes] = 0;
          return {};
        }
        HV_ASSIGN(int64_t nodes, replace_manifest_bridges_json(conn, args.manifest_extractor_id,
                                                               args.manifest_nodes_json, args.manifest_edges_json));
        s.fields[kManifestNodes] = nodes;
        s.fields[kManifestEdges] = json_array_length(args.manifest_edges_json);
        return {};
      },
      [&]() -> Status {
        if (incremental) {
          HV_ASSIGN(s.fields[kFlows],
                    incremental_trace_flows(conn, affected_files(args, s), kFlowMaxDepth, args.workers));
          return {};
        }
        HV_ASSIGN(s.pending_flows, start_flow_trace(conn, kFlowMaxDepth, args.workers));
        return {};
      },
      [&]() -> Status {
        HV_ASSIGN(s.pending, start_graph_snapshot(conn, args.min_community_size, args.workers));
        return {};
      },
      [&]() -> Status { return community_step(conn, args, incremental, s); },
      [&]() -> Status {
        std::optional<std::vector<std::string>> scope;
        if (incremental) scope = affected_files(args, s);
        // The snapshot (the full road's, or an update's that detected the
        // whole graph again) is scored when the whole graph is, instead of
        // loading it again.
        std::optional<LoadedGraph> whole;
        if (s.snapshot) whole.emplace(s.snapshot->nodes, s.snapshot->edges, s.snapshot->betweenness);
        HV_ASSIGN(CentralityCounts counts,
                  persist_centrality_scores(conn, scope, args.workers, whole ? &*whole : nullptr));
        set_centrality(s, counts);
        return {};
      },
  };
  // The full road starts its snapshot and its flow tracing, both reads,
  // before it writes communities and scores, and stores the flows last
  // (tracing reads none of the tables written meanwhile); warnings still
  // follow the step order.
  //
  // The signatures and the full-text rebuild read only the nodes, which no
  // step between them and the snapshot changes unless a manifest brings
  // bridge nodes, and no other step reads what they write (a node's
  // signature is read by the rebuild alone). Then both run, in their
  // order, while the snapshot is taken instead of before the resolution
  // steps: the same values, written when the writer would otherwise wait.
  //
  // Demotion changes only the edges' confidence, which neither community
  // detection nor the scores read (flow tracing does): without a manifest,
  // whose bridges the snapshot must hold, the snapshot starts before it.
  constexpr size_t kSignatureStep = 0;
  constexpr size_t kFtsStep = 1;
  constexpr size_t kDemotionStep = 6;
  constexpr size_t kFlowStep = 8;
  constexpr size_t kSnapshotStep = 9;
  constexpr size_t kCommunityStep = 10;
  // Both moves are made on the full road without a manifest.
  const bool reordered = !incremental && no_manifest;
  std::array<std::optional<std::string>, steps.size()> failures;
  auto run = [&](size_t i, const Step& step) {
    Status done = step();
    if (!done) failures[i] = std::string(kPostProcessingSteps[i]) + " failed: " + done.error().message();
  };
  const Step await_snapshot = [&]() -> Status {
    if (!s.pending.valid()) return {};
    HV_ASSIGN(GraphSnapshot snapshot, s.pending.get());
    s.snapshot = std::move(snapshot);
    return {};
  };
  const Step plan_communities = [&]() -> Status {
    HV_ASSIGN(CommunityUpdatePlan plan, plan_incremental_communities(conn, affected_files(args, s), std::nullopt));
    if (plan.road == CommunityRoad::kWhole) {
      // Where no snapshot can be started the step detects from the store.
      auto started = start_graph_snapshot(conn, args.min_community_size, args.workers);
      if (started) s.pending = std::move(*started);
    }
    s.community_plan = std::move(plan);
    return {};
  };
  const Step store_flows = [&]() -> Status {
    if (!s.pending_flows.valid()) return {};
    HV_ASSIGN(std::vector<FlowInput> flows, s.pending_flows.get());
    HV_ASSIGN(s.fields[kFlows], replace_all_flows(conn, flows));
    // The flows match the call edges: from now on the store notes what
    // changes them (change_record.h).
    return sql::with_transaction(conn, [](sql::Connection& c) { return start_flow_tracking(c); });
  };
  for (size_t i = 0; i < kFlowStep; ++i) {
    if (i == kDemotionStep && reordered) run(kSnapshotStep, steps[kSnapshotStep]);
    if (!reordered || (i != kSignatureStep && i != kFtsStep)) run(i, steps[i]);
  }
  if (incremental) {
    // The community decision reads nothing the flows write: made first, a
    // detection of the whole graph runs beside the flows, as on the full
    // road, instead of after them.
    run(kCommunityStep, plan_communities);
    run(kFlowStep, steps[kFlowStep]);
  } else {
    if (!reordered) run(kSnapshotStep, steps[kSnapshotStep]);
    run(kFlowStep, steps[kFlowStep]);
    if (reordered) {
      run(kSignatureStep, steps[kSignatureStep]);
      run(kFtsStep, steps[kFtsStep]);
    }
    run(kSnapshotStep, await_snapshot);
  }
  for (size_t i = kSnapshotStep + 1; i < steps.size(); ++i) run(i, steps[i]);
  if (!incremental) run(kFlowStep, store_flows);
  for (std::optional<std::string>& failure : failures)
    if (failure) s.warnings.push_back(std::move(*failure));
  if (s.warnings.empty()) {
    // The files this run covered are no longer due.
    Status settled = settle_post_processing_due(
        conn, incremental ? std::optional<std::vector<std::string>>(*args.changed_files) : std::nullopt);
    if (!settled) s.warnings.push_back("Recording post-processing done failed: " + settled.error().message());
  } else {
    // A step failed: its work stays due, so the next run given the record
    // completes it. The files whose edges this run rewrote join the
    // record, as that run finds nothing more to rewrite in them while
    // their flows, communities and scores may still wait for it.
    std::vector<std::string> due = incremental ? affected_files(args, s)
                                               : std::vector<std::string>(s.rewritten.begin(), s.rewritten.end());
    Status kept = keep_post_processing_due(conn, due);
    if (!kept) s.warnings.push_back("Recording post-processing due failed: " + kept.error().message());
  }
  return result_json(s);
}

}  // namespace holvek
