// docstrings.cpp: the descriptions that help() shows for the module's
// functions and the GraphStore methods, one line each, in name order.
#include "py/docstrings.h"

#include <cstring>
#include <string_view>

namespace holvek::py {

// Keeps the help texts apart from the method tables and joins the two when a table is built. A
// method table entry carries just its name and signature; document_methods copies such entries
// into one merged table, asks describe_callable for the text under each name, and appends it where
// holds_only_signature finds that nothing follows the signature yet. The joined strings and the
// rows that point into them are returned together, because a row is usable only while its string
// lives. The module text and the store's class text are plain constants that do not go through
// this joining. The texts are fixed literals, so a change in a method's behaviour, keys or limits
// has to be carried over here by hand.
const char kModuleDoc[] =
    "Code-graph indexing and change review for one source repository.\n\n"
    "collect_parseable_files() lists a repository's source files; GraphStore(db_path)\n"
    "opens one SQLite store, whose store_rust_owned_files() parses and stores them,\n"
    "run_post_processing_json() derives flows, communities and scores, and the query,\n"
    "search and change-review methods answer from the stored graph.\n"
    "Memory the system refuses ends the file being parsed (its error names the memory\n"
    "limit) or raises MemoryError, a thread's first call into the module included; the\n"
    "rare cases in which the C library ends the process instead are listed in the README.";

// The first literal is in the form CPython recognises at the head of a type's documentation: the
// type's name, the parameters in parentheses, then the "--" line and a blank line. CPython splits
// there, giving "(db_path)" as __text_signature__ and the rest as __doc__. If the name stops
// matching the type's, or the marker loses a newline, the raw signature shows up in the help text
// and inspect.signature has nothing to read. Neighbouring literals are glued together with nothing
// between them, so each line has to bring its own "\n".
const char kGraphStoreDoc[] =
    "GraphStore(db_path)\n--\n\n"
    "One code-graph store: a SQLite database file holding nodes, edges, a full-text\n"
    "index, flows and communities. Opening creates a missing file with its schema,\n"
    "and its missing parent folders too (a mistyped folder is made, not refused).\n"
    "An older store is migrated; one whose schema_version row another program\n"
    "deleted or set below what its tables show is refused with RuntimeError and\n"
    "left as it was (restore the row or build the store afresh). A store of a later\n"
    "version opens as it is. In a store of this version or an earlier one, the open\n"
    "repairs what another program broke: a table of the schema dropped, replaced by\n"
    "a view or without a column is made again, and the next update parses every\n"
    "file again (a table that cannot be made again without losing rows refuses the\n"
    "store); the records of changes and their triggers are made again, any other\n"
    "trigger on the store's tables is dropped, and every stored file is then due for\n"
    "post-processing; indexes a bulk load left dropped are built again.\n"
    "A call that fails raises RuntimeError ('sqlite error: ...' and the like), or\n"
    "MemoryError when memory was refused to it (its writes rolled back).\n"
    "Close it with close(); import holvek before sqlite3.";

namespace {

// One row of the description table, a pair of pointers to string literals. Literals live as long
// as the program, so a row owns nothing, nothing is freed, and the text pointer can be handed out
// of describe_callable without a copy. Plain pointers also let the whole table be constexpr, which
// std::string members would not allow for texts of this length.
struct Description {
  // Compared in full and by case with a method's ml_name, so it is the bare Python name, with no
  // module or class in front. A name that matches no method raises no error: the row is simply not
  // used, and the method meant by it keeps a bare signature as its documentation. When a method is
  // renamed, its row has to be renamed with it. The name must not be null, since strcmp reads it.
  const char* name;
  // Appended directly behind the signature's blank line, so it starts with the description itself
  // and does not repeat the signature. It is joined as plain data and not used as a format string,
  // which is why the '%' in the text of get_files_matching stands single. It must not be null:
  // describe_callable would then return null for a name that is present, which reads the same as a
  // name that is absent.
  const char* text;
};

// The table's size comes from its rows, so a new method needs one row and no count elsewhere.
// Lookup is a scan from the top, so the order serves readers only: record_files_due stands after
// remove_file_data and is found all the same, which a binary search would not guarantee. Some
// texts lean on others, so edit them together: get_all_edges and get_edges_by_target send the
// reader to get_edges_by_source, both filter functions repeat the same paragraph on patterns, and
// the 16384-byte limit appears in three rows.
constexpr Description kDescriptions[] = {
    {"_normalize_file_path_key", "The lookup key under which a file path is matched."},
    {"_normalize_qualified_key", "The lookup key under which a qualified name is matched."},
    {"analyze_changes_json",
     "Risk scores, test gaps and review priorities of the changed files or line ranges, as JSON text.\n"
     "The object's keys: summary (text), risk_score (0.0 to 1.0), changed_functions, affected_flows,\n"
     "test_gaps and review_priorities (the ten riskiest changed functions). Each entry of\n"
     "changed_functions and review_priorities has the keys id, kind, name, qualified_name, file_path,\n"
     "line_start, line_end, language, parent_name, is_test and risk_score; a test gap (a changed item\n"
     "with no test of its own, by the rule of get_transitive_tests) has name, qualified_name, file,\n"
     "line_start and line_end; affected_flows are flows as get_affected_flows_json gives them.\n"
     "changed_ranges_json is None (whole files) or a JSON object from path to [first, last] line\n"
     "pairs, 1-based and inclusive: '{\"src/app.py\": [[10, 24], [40, 40]]}'. Paths are spelled as\n"
     "stored (relative to the root, no './'); a path the store does not know changes nothing. A range\n"
     "selects the function, class or test whose lines it meets, or the lines of another definition of\n"
     "its name (an earlier overload, a property's getter). A\n"
     "changed_ranges_json of another shape raises ValueError naming the argument and where it departs."},
    {"begin_bulk_load", "Start a bulk load: later file batches skip the per-batch index upkeep."},
    {"classify_changed_rust_owned_files",
     "Which of the files changed since they were stored, as (changed paths, [(path, error)]); a file the "
     "store holds only as the File node a parse limit stopped counts as changed, listed or not, and so does "
     "a listed file whose last store or removal failed (it stays on get_post_processing_due()). A listed "
     "file recorded handed (record_files_handed) whose content is what the store holds leaves "
     "get_post_processing_due(). A store whose files another version of the parsers wrote (its metadata "
     "'extraction' names another, or none) first puts every stored file on get_post_processing_due() as not "
     "yet written and records this version, as record_files_handed does. Paths are taken in the form "
     "collect_parseable_files gives them: './a.py' and 'pkg//b.py' are 'a.py' and 'pkg/b.py', and a path "
     "with a '..' component is not read (its error says so)."},
    {"collect_parseable_files",
     "The repository's parseable files as paths relative to repo_root, in the order git lists them or\n"
     "the directory walk finds them (not sorted), ignore rules applied. Nothing outside the repository\n"
     "is listed. A repo_root that is not a directory gives [] with a RuntimeWarning; an ignore file\n"
     "that cannot be read in full, each of its patterns that cannot apply (longer than 16384 bytes,\n"
     "too large to compile, or ending in '/', which matches no file) and a git listing that timed out\n"
     "(the walk is used then) are reported as RuntimeWarning too. All git runs of one call share one\n"
     "time limit, HOLVEK_GIT_TIMEOUT_SECONDS (60 by default); with recurse_submodules, a submodule\n"
     "whose git has not answered within it lists none of its files, with a RuntimeWarning naming it."},
    {"commit", "Commit the open transaction, if any."},
    {"compute_missing_signatures", "Compute the signature of every node that has none; returns the count."},
    {"compute_summaries", "Fill the community, flow and risk summary tables."},
    {"count_affected_communities", "Number of communities that hold nodes of the given files."},
    {"count_edges_by_target_name_prefix", "Number of edges of the kind whose target name begins with the prefix."},
    {"count_flow_memberships", "Number of flows the node belongs to."},
    {"count_flow_memberships_for_nodes", "Number of flows each node belongs to, as a dict by node id."},
    {"count_nodes_by_name", "Node counts by name among the given kinds, as a dict."},
    {"count_non_file_nodes", "Number of stored nodes that are not File nodes."},
    {"delete_affected_flows",
     "Delete the flows that pass through the changed files; returns their distinct entry-point ids."},
    {"demote_unresolved_endpoint_edges",
     "Lower to the LOW tier the edges whose endpoint names no stored node (raising those whose ends are back); "
     "returns the count."},
    {"detect_communities_json",
     "Detect communities over the stored graph (not stored), as a JSON array of objects with the keys\n"
     "name, level, size, cohesion, dominant_language, description and members (qualified names)."},
    {"detect_entry_points_json",
     "The flow entry points of the stored graph, as a JSON array of nodes with the keys id, kind, name,\n"
     "qualified_name, file_path and is_test."},
    {"embedding_search",
     "The stored nodes most similar to the query vector, as [(qualified name, score)], best first."},
    {"embedding_search_prewarm",
     "Load the store's embedding vectors of one provider into the cache; returns the row count."},
    {"filter_incremental_candidates",
     "The candidate paths to parse again and those no longer parseable, as (kept, dropped); a path the\n"
     "patterns exclude is in neither.\n"
     "A path that leads outside the repository root (through '..', a link or an absolute path) is dropped.\n"
     "Both lists hold the paths in the form collect_parseable_files gives them ('./a.py' and 'pkg//b.py'\n"
     "are 'a.py' and 'pkg/b.py'); a path with a '..' component has none and is dropped as given.\n"
     "ignore_patterns are the caller's, matched against the whole path: one that cannot apply (longer\n"
     "than 16384 bytes, too large to compile, or ending in '/', which matches no file) is skipped with a\n"
     "RuntimeWarning naming it. repository_patterns are repository_ignore_patterns(repo_root), applied as\n"
     "collect_parseable_files applies them: to the path and, when repo_root holds no .git (the listing\n"
     "walks the folder tree), to each folder above it; never reported (the listing reports them)."},
    {"filter_parseable_files",
     "The candidate paths that are parseable source files, with the ignore patterns applied.\n"
     "A path that leads outside the repository root (through '..', a link or an absolute path) is left out.\n"
     "ignore_patterns are the caller's, matched against the whole path: one that cannot apply (longer\n"
     "than 16384 bytes, too large to compile, or ending in '/', which matches no file) is skipped with a\n"
     "RuntimeWarning naming it. repository_patterns are repository_ignore_patterns(repo_root), applied as\n"
     "collect_parseable_files applies them: to the path and, when repo_root holds no .git (the listing\n"
     "walks the folder tree), to each folder above it; never reported (the listing reports them)."},
    {"finish_bulk_load", "End a bulk load: recreate the indexes and refresh the full-text index."},
    {"fts_query", "Ranked full-text hits as an FtsQueryResult of (node id, bm25 score) pairs."},
    {"generate_suggested_questions_json",
     "Suggested review questions about the whole stored graph, as a JSON array of at most 13 objects\n"
     "with the keys category (bridge_node, hub_risk, surprising_connection, thin_community,\n"
     "untested_hotspot), priority (high, medium, low), question (the text) and target (a qualified\n"
     "name, or 'community:<id>'). hub_risk and untested_hotspot name code without tests of its own,\n"
     "by the rule of get_transitive_tests."},
    {"get_affected_flows_json",
     "The stored flows that pass through the changed files, most critical first, as a JSON array of\n"
     "flows as get_flow_by_id_json gives them (steps included)."},
    {"get_all_call_targets", "The target qualified names of all CALLS edges, as a set."},
    {"get_all_community_ids",
     "The community id (or None) of every node, File nodes included, as a dict by qualified name."},
    {"get_all_community_member_qns", "The member qualified names of every community, as a dict by id."},
    {"get_all_edges",
     "Every stored edge, as GraphEdge objects; a CALLS edge's tier and extra (call_form, callee_binding,\n"
     "bare_target) as get_edges_by_source describes them."},
    {"get_all_files", "Every stored file path."},
    {"get_all_nodes", "Every stored node, as GraphNode objects."},
    {"get_communities_json",
     "The stored communities of at least min_size, sorted by sort_by ('size', the default, and\n"
     "'cohesion' from the highest; 'name' ascending), as a JSON array of objects with the keys id,\n"
     "name, level, size (as detected), assigned_member_count (the nodes holding it now), members\n"
     "(their qualified names), cohesion, dominant_language and description."},
    {"get_communities_list", "The stored communities as a list of dicts with the keys id and name."},
    {"get_community_ids_by_node_ids", "The community id of each given node, as a dict by node id."},
    {"get_community_ids_by_qualified_names", "The community id of each given node, as a dict by qualified name."},
    {"get_community_member_qns", "The qualified names of one community's members."},
    {"get_config_dependents",
     "The stored files whose import resolution reads, or may read, one of the given configuration files "
     "(relative to repo_root, or absolute), added, edited or removed: the JavaScript, TypeScript, Vue and "
     "Svelte files under a tsconfig.json or tsconfig.app.json, the Dart files under a pubspec.yaml. Of the "
     "other paths, one added or removed (not stored, or no longer on disk) names the stored files whose "
     "imports reach it through a tsconfig \"paths\" alias or a Bash source command, and, for a Python "
     "file, the Python files whose module lookups it changes: those below a folder whose __init__.py came "
     "or went, those importing the package of the folder that gained or lost a module, and those whose "
     "import an added module or package may now come before (of either file kind, in any folder the "
     "import looks in: tools/lib/n/__init__.py before lib/n.py for `import lib.n` in tools/x.py); the "
     "rest are passed over."},
    {"get_direct_dependents", "The files with edges into the given files."},
    {"get_edges_among", "The edges whose two ends are both among the given qualified names (a set or frozenset)."},
    {"get_edges_by_endpoints",
     "The edges at the given qualified names, as (dict by source, dict by target) of GraphEdge lists."},
    {"get_edges_by_kind", "The edges of one kind, optionally only those with an unresolved target."},
    {"get_edges_by_source",
     "The edges that start at the qualified name. A CALLS edge's confidence_tier says how its target was\n"
     "found (EXTRACTED: the parser knew the callee's binding; MEDIUM: the name pass chose the one visible\n"
     "definition or followed stored bases and re-exports; LOW: none found, or only a likely one, which a\n"
     "definition outside the repository may stand for), and its extra how the call was\n"
     "written: call_form (\"bare\", \"implicit\", \"member\", \"builtin_member\", \"super\", \"imported\"),\n"
     "or callee_binding (\"module\", \"parameter\", \"local\", \"builtin\", \"attribute\") for a name bound\n"
     "to no definition of the repository, and bare_target, the name as written, once the name pass\n"
     "retargeted it."},
    {"get_edges_by_sources",
     "The edges that start at the qualified names, optionally of some kinds, as GraphEdge lists by source."},
    {"get_edges_by_target",
     "The edges that end at the qualified name; a CALLS edge's tier and extra (call_form,\n"
     "callee_binding, bare_target) as get_edges_by_source describes them."},
    {"get_edges_by_target_names",
     "The edges of the kind whose target name is one of the names, as GraphEdge lists by name."},
    {"get_edges_by_targets",
     "The edges that end at the qualified names, optionally of some kinds, as GraphEdge lists by target."},
    {"get_export_dependents",
     "Before the given files are stored again: the files that import one of them whose exports change (a "
     "JavaScript or TypeScript module's imports, re-exports or default export, or a class, interface, "
     "function or class member it loses or whose stated return type changes; a module gone counts), "
     "directly or through modules that re-export it. Of a module that only gains classes, interfaces, "
     "functions or class members, the importers whose text names one of them and those that may re-export "
     "it."},
    {"get_file_hashes", "The stored SHA-256 hash of each given file, as a dict by path."},
    {"get_file_meta_for_files", "The stored (hash, mtime_ns) of each given file, as a dict by path."},
    {"get_file_meta_map", "The stored (hash, mtime_ns) of every file, as a dict by path."},
    {"get_files_matching", "The stored file paths that end with the pattern ('%' matches all)."},
    {"get_flow_by_id_json",
     "One stored flow with the nodes it passes through, as a JSON object, or None when no flow has the\n"
     "id. Its keys: those of get_flows_json and steps, one object per stored node of the path with the\n"
     "keys node_id, name, qualified_name, kind, file, line_start and line_end."},
    {"get_flow_criticalities_for_node", "The criticality of every flow through the node."},
    {"get_flow_criticalities_for_nodes", "The criticalities of the flows through each node, as a dict."},
    {"get_flow_ids_by_node_ids",
     "The ids of the flows through any of the nodes (a set or frozenset of ids), each once, as a list."},
    {"get_flow_qualified_names", "The qualified names of one flow's nodes, as a set."},
    {"get_flow_qualified_names_for_flows", "The qualified names of each flow's nodes, as a dict of sets by flow id."},
    {"get_flows_json",
     "At most limit stored flows, sorted by sort_by ('criticality', the default, 'depth', 'node_count'\n"
     "and 'file_count' from the highest; 'name' ascending), as a JSON array of objects with the keys\n"
     "id, name, kind, entry_point_id, depth, node_count, file_count, criticality, truncated,\n"
     "truncation_reason, path and members (both the flow's node ids in order), created_at and\n"
     "updated_at."},
    {"get_impact_radius",
     "The nodes, files and edges the changed files reach within max_depth steps, as a dict with the\n"
     "keys changed_nodes, impacted_nodes (GraphNode lists: the changed files' nodes, and the stored\n"
     "nodes reached, at most max_nodes), impacted_files (paths), edges (GraphEdge list: the edges\n"
     "among those nodes), bridge_transitions, low_confidence_bridges, total_impacted and truncated.\n"
     "total_impacted counts every name the walk reached, the changed nodes left out and max_nodes not\n"
     "applied: names that are no stored node (unresolved call targets) count too, so it can exceed\n"
     "the impacted_nodes listed. The walk goes through such names too, both ways: a call no definition\n"
     "was found for names what it calls as written (set, get, len), and every call of that name in\n"
     "any file and language shares it, so a changed file that calls set reaches, within the default\n"
     "two steps, every caller of set in the store. truncated is True when total_impacted is above\n"
     "max_nodes, so some reached names were left out. bridge_transitions lists the trusted CROSS_ARTIFACT edges of edges,\n"
     "each a dict with the keys kind, source, target, file_path, line, bridge_kind, relationship_role,\n"
     "evidence_kind, evidence_source, confidence, confidence_tier and claim_strength ('hard');\n"
     "low_confidence_bridges the LOW ones touching the changed nodes, each a dict with the keys bridge\n"
     "(source, target, bridge_kind, relationship_role, confidence_tier), severity, reason_code and\n"
     "claim_effect."},
    {"get_incoming_sources",
     "The source qualified names of the edges into the given targets, as a list (repeats kept)."},
    {"get_local_subgraph",
     "The nodes within max_depth steps of one node, as (GraphNode by name, neighbour names by name)."},
    {"get_metadata", "The metadata value stored under the key, or None."},
    {"get_node", "The node with the qualified name, as a GraphNode, or None."},
    {"get_node_by_id", "The node with the id, as a GraphNode, or None."},
    {"get_node_community_id", "The community id of one node, or None."},
    {"get_node_ids_by_files", "The ids of the nodes of the given files, as a set."},
    {"get_node_kind_by_id", "The kind of the node with the id, or None."},
    {"get_nodes_by_community_id", "The nodes of one community, as GraphNode objects."},
    {"get_nodes_by_file", "The nodes of one file, as GraphNode objects."},
    {"get_nodes_by_files", "The nodes of each given file, as a dict of GraphNode lists by path."},
    {"get_nodes_by_ids", "The nodes with the given ids, as a dict of GraphNode by id."},
    {"get_nodes_by_kind", "The nodes of the given kinds, optionally in files matching a pattern."},
    {"get_nodes_by_parent_and_name", "The nodes with this parent and name among the given kinds."},
    {"get_nodes_by_qualified_names", "The nodes with the given qualified names, as a dict of GraphNode by name."},
    {"get_nodes_by_size", "The largest nodes by line count within the bounds, as GraphNode objects."},
    {"get_nodes_without_signature",
     "The nodes whose signature is not computed yet, as (id, name, kind, params, return_type)."},
    {"get_outgoing_targets",
     "The target qualified names of the edges out of the given sources, as a list (repeats kept)."},
    {"get_post_processing_due",
     "The files stored or removed since a post-processing run without warnings last covered them, sorted: "
     "the changed files to hand to the next run. A run with warnings keeps them, with the files whose edges "
     "it rewrote. Each call that stores or removes files records them before it writes, as record_files_due "
     "records the files of an update, so the files of a call that failed or of an update that stopped "
     "stay here, whatever post-processing runs, until a later call stores or removes them."},
    {"get_repo_root",
     "The repository root stored under the metadata key 'repo_root' (set_metadata), as a pathlib.Path, or "
     "None."},
    {"get_stats", "Totals of the stored graph (nodes and edges by kind, languages, files) as GraphStats."},
    {"get_subgraph", "The given nodes and the edges among them, as {\"nodes\": [GraphNode], \"edges\": [GraphEdge]}."},
    {"get_transitive_tests",
     "The tests of the node, as a list of dicts with the keys file_path, kind, name and qualified_name\n"
     "(of the test) and indirect. Its own tests come first (indirect False): those recorded against its\n"
     "qualified name or a class's members or, when none has any, against its bare name (the text after\n"
     "the last '::', which a test's call through a package records). Then the tests of what it calls,\n"
     "up to max_depth calls away (indirect True). Each test once."},
    {"has_edge_to_target", "Whether an edge of the kind ends at the qualified name."},
    {"import_targets_by_file", "The files each file imports, as a dict of lists by file path."},
    {"incremental_detect_communities",
     "Update the communities around the changed files; returns the number of communities. When a changed "
     "file holds a node without a community (a new name, or a store that holds no community yet), or a "
     "node of the communities around them has an edge to a node without one, the whole graph is "
     "detected afresh, as a full build does."},
    {"incremental_trace_flows_json",
     "Re-trace the flows that the changed files reach; returns JSON {\"count\": the flows stored}."},
    {"insert_flows_json", "Add flows given as JSON text; returns the count."},
    {"keyword_query", "Nodes whose name holds every query word, as (node id, score) pairs."},
    {"load_flow_adjacency", "The call adjacency used for flow tracing, as a FlowAdjacency."},
    {"parse_markdown_compact_json", "Parse one Markdown text (bytes) into nodes and edges, as compact JSON text."},
    {"parse_python_compact_json", "Parse one Python source (bytes) into nodes and edges, as compact JSON text."},
    {"parse_rust_compact_json", "Parse one Rust source (bytes) into nodes and edges, as compact JSON text."},
    {"parse_rust_owned_file_compact_json",
     "Parse one source (bytes) in the language its path names, as compact JSON text; over the parse "
     "limits, its File node alone."},
    {"parse_rust_owned_files_compact_json",
     "Read, hash and parse the repository's files without storing them, as a JSON object with the keys\n"
     "results (per file: file_path, status, file_hash, nodes, edges, and reason_code and error when\n"
     "it has one), batch ([file_path, nodes, edges, file_hash] per file parsed) and errors\n"
     "([path, message] pairs). A file over the parse limits keeps its File node alone and is listed\n"
     "in errors; one whose reading or records the system refuses memory for is listed in errors with\n"
     "the memory limit and has an error result (reason_code parse_limit) and no batch entry.\n"
     "A configuration file import resolution reads (tsconfig.json, tsconfig.app.json,\n"
     "pubspec.yaml) that is larger than 4 MiB is passed over as missing and listed once in errors,\n"
     "after the files' own entries."
     "\nA CALLS edge's extra holds callee_binding (\"module\", \"parameter\", \"local\", \"builtin\" or\n"
     "\"attribute\") when the callee's name is bound where the call is made to a module outside the\n"
     "repository, a parameter or local variable of the calling function, a builtin, or an attribute\n"
     "holding a value the parser cannot name: the edge keeps the name as written and no pass resolves\n"
     "it (post-processing adds \"external\" to a Java or Kotlin call on a class outside the repository).\n"
     "A call whose target the parser did not name itself records its form in call_form: \"bare\",\n"
     "\"implicit\", \"member\", \"builtin_member\", \"super\" or \"imported\"; a member call on what\n"
     "another file's function returns names that function in result_of."},
    {"parse_terraform_compact_json", "Parse one Terraform text (bytes) into nodes and edges, as compact JSON text."},
    {"persist_centrality_scores",
     "Compute and store the hub and bridge scores; returns a dict with the keys hub_scores_persisted\n"
     "and bridge_scores_persisted."},
    {"prune_orphaned_graph_structures",
     "Delete flows and communities whose nodes are gone; returns a dict of the rows changed, under\n"
     "the keys flows_repaired, flow_memberships, flows, flow_snapshots, communities (statistics\n"
     "updated or deleted), community_summaries and risk_index, each only when not 0."},
    {"rebuild_flows_json", "Detect and store every flow again; returns JSON {\"count\": the flows stored}."},
    {"rebuild_fts_index", "Rebuild every full-text document; returns the number written."},
    {"refresh_community_stats_json",
     "Recompute the stored communities' sizes and cohesion and delete those no node belongs to any more;\n"
     "returns JSON {\"updated\": communities recomputed, \"deleted\": communities deleted}."},
    {"remove_file_data",
     "Delete everything stored for one file, named as collect_parseable_files names it ('./a.py' is 'a.py'); "
     "a path with a '..' component has no such name and deletes only what is stored under that very spelling."},
    {"record_files_due",
     "Record the files an update is about to store or remove, before it writes any of them, in a "
     "transaction of its own: each stays on get_post_processing_due() as waiting for its rows until a call "
     "stores or removes it, and classify_changed_rust_owned_files reports it changed whatever its content "
     "meanwhile, so that an update stopped or failed anywhere after this call is completed by the next "
     "one whatever paths that one is given. Each path is recorded in the form collect_parseable_files gives "
     "it ('./a.py' and 'pkg//b.py' are 'a.py' and 'pkg/b.py'); a path with a '..' component, or with "
     "nothing left ('', './'), raises ValueError naming it, and nothing is recorded, unless "
     "get_post_processing_due() holds that very spelling already (an older version, another program or "
     "remove_files_data given it left it there): such a path stays as it is, for the update to remove what "
     "is stored under it."},
    {"record_files_handed",
     "Record the files an update is handed, before it looks at them, in a transaction of its own: a file "
     "not on get_post_processing_due() yet joins it as handed, one on it keeps its state. "
     "classify_changed_rust_owned_files compares a handed file's content as it compares any other and takes "
     "it off the record when its content is what the store holds; one that changed stays until the update "
     "stores it, so that an update stopped anywhere after this call is completed by the next one whatever "
     "paths that one is given. Paths are taken as the listing gives them: './a.py' is 'a.py', and a path "
     "with a '..' component, with nothing left ('', './') or absolute raises ValueError naming it, and "
     "nothing is recorded. When the store's files were written by another version of the parsers (its "
     "metadata 'extraction' names another, or none), every stored file first joins the record as not yet "
     "written and the store records this version, so that the update stores them all again."},
    {"remove_files_data",
     "Delete everything stored for the given files, named as collect_parseable_files names them ('./a.py' "
     "is 'a.py'); a path with a '..' component has no such name and deletes only what is stored under that "
     "very spelling."},
    {"remove_node_keyed_rows_for_files", "Delete the rows keyed by the given files' nodes (scores, memberships)."},
    {"replace_manifest_bridges_json",
     "Replace one extractor's manifest nodes and bridges with the given JSON; returns the node count."},
    {"repository_ignore_patterns",
     "The ignore patterns collect_parseable_files applies to repo_root: the built-in ones, then the\n"
     "pattern lines of its .holvekignore, read as the listing reads it (only a regular file that stays\n"
     "inside the repository, of at most 1 MiB; lines not UTF-8 are skipped). What it cannot read is\n"
     "reported as a RuntimeWarning, as collect_parseable_files reports it; a line that can match no file\n"
     "stays in the list and is reported by the listing. Hand the list to filter_incremental_candidates\n"
     "as repository_patterns so that a changed path is kept only when a listing would hold it."},
    {"resolve_bare_call_targets",
     "Point CALLS edges with a bare target at the stored node, deciding earlier ones again; returns the count."},
    {"resolve_bare_inheritance_targets",
     "Point INHERITS and IMPLEMENTS edges with a bare target at the stored node, deciding earlier ones again; "
     "returns the count."},
    {"resolve_file_path", "The file path as a pathlib.Path, joined to the stored repository root when relative."},
    {"resolve_markdown_artifact_refs",
     "Resolve Markdown references; returns (resolved, dropped, re_resolved, still_unresolved). A code span\n"
     "whose name designates no single node is deleted and kept aside (dropped); a later call brings it back\n"
     "(resolved) once the name designates one node."},
    {"resolve_terraform_artifact_refs", "Resolve Terraform references; returns (resolved, still_unresolved)."},
    {"rollback", "Roll back the open transaction, if any."},
    {"run_post_processing_json",
     "Run the whole post-processing (resolution, flows, communities, scores); returns a JSON object of\n"
     "counts: signatures_computed, fts_indexed, bare_call_targets_resolved,\n"
     "bare_inheritance_targets_resolved, unresolved_endpoint_edges_demoted, markdown_artifact_refs_*,\n"
     "terraform_artifact_refs_*, manifest_bridges_edges, manifest_bridges_nodes, flows_detected,\n"
     "communities_detected, hub_scores_persisted, bridge_scores_persisted. A step that failed leaves\n"
     "its count out and adds a message to \"warnings\", a key present only then. changed_files (a\n"
     "list of paths) updates only what they reach; None does everything again. A run without warnings\n"
     "takes the changed files off get_post_processing_due() (None: all); a run with warnings takes none\n"
     "off and adds the files whose edges it rewrote, so a run given that list again completes the work.\n"
     "The manifest arguments are the complete output of one manifest extractor of the caller: its id,\n"
     "and JSON arrays of its File node records and of its CROSS_ARTIFACT edge records (objects with the\n"
     "fields kind, name, file_path, line_start, line_end, ... and kind, source, target, file_path, line,\n"
     "extra, or arrays of their values in that order); the run replaces that extractor's stored nodes\n"
     "and bridges with them, as replace_manifest_bridges_json does. \"[]\" for both lists skips that\n"
     "step: the stored bridges stay, and manifest_bridges_edges and manifest_bridges_nodes are 0.\n"
     "A note of the store's change record that cannot be read (a key of the wrong type another program\n"
     "wrote) is dropped before the steps, with the rest of its part, and reported as a RuntimeWarning\n"
     "naming it; the run then looks at what that part covers whole."},
    {"search_edges_by_target_name", "The edges of the kind whose target name is the name."},
    {"search_nodes", "GraphNode objects of the full-text hits, or of the keyword hits when there are none."},
    {"set_metadata", "Store a metadata value under the key."},
    {"store_changed_rust_owned_files",
     "Parse and store the files whose content changed, as (nodes, edges, [(path, error)]); a file over the "
     "parse limits keeps its File node alone and has an error. A configuration file import resolution reads "
     "that is larger than 4 MiB is passed over as missing and listed once after the files' own errors. Paths "
     "are read and stored in the form collect_parseable_files gives them ('./a.py' is 'a.py'); a path with a "
     "'..' component is not read and gets the error \"path has a '..' component: hand it as the listing "
     "gives it\", or, when it leads outside the repository root, \"path leads outside the repository root\"."},
    {"store_communities_json", "Replace the stored communities with the given JSON; returns the count."},
    {"store_file_batch", "Replace the stored nodes and edges of a batch of files given as Python objects."},
    {"store_file_batch_json", "Replace the stored nodes and edges of a batch of files given as JSON text."},
    {"store_file_nodes_edges", "Replace one file's stored nodes and edges."},
    {"store_flows_json", "Replace the stored flows with the given JSON; returns the count."},
    {"store_rust_owned_files",
     "Read, hash, parse and store the repository's files, as (nodes, edges, [(path, error)]).\n"
     "Paths are read and stored in the form collect_parseable_files gives them: './a.py' and 'pkg//b.py'\n"
     "are 'a.py' and 'pkg/b.py', never a second file. A relative path that leads outside the repository\n"
     "root is not read: it gets the error \"path leads outside the repository root\"; another path with a\n"
     "'..' component (which may pass through a link) gets \"path has a '..' component: hand it as the\n"
     "listing gives it\". A file over the parse limits\n"
     "(HOLVEK_PARSE_MAX_BYTES, HOLVEK_PARSE_TIMEOUT_SECONDS, HOLVEK_PARSE_MAX_MEMORY_BYTES) keeps its File\n"
     "node alone and has an error; a value of these or of HOLVEK_PARSE_THREADS that cannot be used gives a\n"
     "RuntimeWarning naming the value used instead. A configuration file import resolution reads (tsconfig.json,\n"
     "tsconfig.app.json, pubspec.yaml) that is larger than 4 MiB is passed over as missing and listed\n"
     "once after the files' own errors."},
    {"symbol_visibility_by_file",
     "The visible names as (namespaces by file, imported namespaces by file, class files by name)."},
    {"sync_fts_for_file_paths", "Refresh the full-text documents of the given files; returns the number written."},
    {"update_file_mtime", "Store a new modification time for one file."},
    {"update_file_mtimes", "Store new modification times, given as (mtime_ns, path) pairs."},
    {"update_flow_criticalities_json", "Store the flow criticalities given as JSON; returns the count."},
    {"update_node_signature", "Store the signature of one node."},
    {"upsert_edge", "Insert or update one edge; returns its id."},
    {"upsert_node", "Insert or update one node; returns its id."},
};

// The documentation ends right after the "--\n\n" that closes the text
// signature: nothing describes the callable yet.
bool holds_only_signature(const char* doc) {
  // A method entry may have a null ml_doc, which CPython accepts, but building a string_view from
  // a null pointer is undefined. Null is therefore read as empty text, which is shorter than the
  // marker and gives false, so document_methods leaves such an entry without documentation instead
  // of adding a description that has no signature in front.
  std::string_view text = doc ? doc : "";
  // Six characters: the parenthesis that closes the parameter list, a newline, two dashes and two
  // newlines. This is the sequence CPython itself looks for to tell a signature from the
  // description after it. Including the ")" keeps a text that merely ends in a dashed line from
  // being taken for a signature. The tables must spell their endings exactly like this; with one
  // newline missing, the entry silently gets no description.
  constexpr std::string_view kEnd = ")\n--\n\n";
  // The length test has to come first: the sizes are unsigned, so for an empty text 0 - 6 would
  // wrap to a huge offset and substr would throw std::out_of_range. Traced with "f(x)\n--\n\n": 9
  // characters, 9 - 6 = 3, and the part from index 3 is the marker, so the result is true. For
  // "f(x)\n--\n\nAdds x." the last six characters are "dds x.", so the result is false and the
  // description already there is kept.
  return text.size() >= kEnd.size() && text.substr(text.size() - kEnd.size()) == kEnd;
}

}  // namespace

// Finds the text for one Python name, or null when the table has no row for it. The name must not
// be null. The returned pointer refers to a literal, so the caller neither frees it nor needs to
// copy it to keep it. The lookup knows names only, not where a method belongs: a module function
// and a GraphStore method of the same name would both get the same text.
const char* describe_callable(const char* name) {
  // A straight scan, so the first row wins if a name is entered twice and the later one is never
  // reached. The contents are compared, not the pointers, because the name in the table and the
  // name in a method entry are separate literals. The whole name has to match: asking for
  // "get_node" passes over "get_node_by_id" and "get_node_community_id", although both begin with
  // it.
  for (const Description& d : kDescriptions)
    if (std::strcmp(d.name, name) == 0) return d.text;
  // Null means that no row exists, which document_methods treats as an ordinary case and not as an
  // error: the method stays in the merged table with the documentation it came with. An empty
  // string here would pass the null test in document_methods and cause a pointless copy of the
  // bare signature.
  return nullptr;
}

// Merges the given method tables into one, keeping their order, and fills in the missing
// descriptions on the way. Each table must end with an entry whose ml_name is null, and no pointer
// in the list may be null. An empty list still gives a valid table that holds the terminator
// alone. Names that occur in two tables are not merged; both rows are carried over. Running out of
// memory while strings or rows are added leaves as a C++ exception, because nothing here catches
// it, so the caller has to be ready for that.
DocumentedMethods document_methods(std::initializer_list<PyMethodDef*> tables) {
  // The two parts grow at different rates: defs gets a row for each method and one terminator,
  // docs a string only for a method that received a description. With three methods of which the
  // middle one has no row in the table, docs ends with 2 strings and defs with 4 rows. An index
  // into one is therefore no index into the other; the link between them is the ml_doc pointer.
  DocumentedMethods out;
  // The tables are walked one after the other, and each is left at its own null name, so those
  // inner terminators are not copied. One in the middle of the merged table would end it there for
  // CPython and hide the methods of the tables behind it. Tables of 4 and 3 methods give 7 rows
  // plus one closing row. A table that starts with its terminator adds nothing.
  for (PyMethodDef* table : tables)
    for (PyMethodDef* m = table; m->ml_name; ++m) {
      // Works on a copy of the row so that the source table keeps its short documentation. Because
      // of that, the function can be called again on the same table with the same result, and each
      // result points only at its own joined strings. The copy is shallow: the name, the function
      // pointer and the flags still refer to what the source table refers to, so the literals
      // named there have to outlive the merged table too.
      PyMethodDef def = *m;
      // Looked up by the name in the source row, before it is known whether the documentation
      // needs a text. The cost is one pass over the description table per method, which matters
      // little for a table that is built once but would count if this were called on a busy path.
      const char* text = describe_callable(m->ml_name);
      // Both conditions guard the joining below. Without the first, a null text would be added to
      // a string, which is undefined. The second keeps a description written in the method table
      // itself from getting another one behind it. It also covers a null ml_doc, which it answers
      // with false, so the std::string made from ml_doc below is never built from a null pointer.
      if (text && holds_only_signature(m->ml_doc)) {
        // The signature must stay in front, since CPython looks for it at the start of the
        // documentation and takes what follows the marker as __doc__. For
        // repository_ignore_patterns the parts are "repository_ignore_patterns(repo_root)\n--\n\n"
        // and its description; Python then shows "(repo_root)" as __text_signature__ and the
        // description alone as __doc__. The conversion to std::string is needed because two char
        // pointers cannot be added. The joined text is stored in docs because a PyMethodDef holds
        // only a pointer and cannot own it.
        out.docs.push_back(std::string(m->ml_doc) + text);
        // Taken from the stored string and not from the temporary, which is gone after the line
        // above. From here on the row depends on that string: it must not be edited, removed or
        // relocated, and adding further strings must leave its characters where they are. Keep
        // this in mind before changing the container type of docs or sorting it, because a short
        // std::string holds its characters inside the object and its c_str() changes when the
        // object moves.
        def.ml_doc = out.docs.back().c_str();
      }
      // Outside the condition on purpose: a method with no description, or with documentation of
      // its own, is added just as it came. Inside the condition, such a method would be missing
      // from Python altogether instead of only lacking a help text. Rows may be moved while the
      // table grows, which does no harm to their ml_doc pointers, but a pointer to a row should be
      // taken only once the table is complete.
      out.defs.push_back(def);
    }
  // CPython receives a method table as a bare pointer with no length and reads rows until one has
  // a null ml_name. Without this row it would run past the end of defs. It has to be added after
  // the last method, so anything that appends rows later must put them in front of it.
  out.defs.push_back({nullptr, nullptr, 0, nullptr});
  // The rows and the strings leave as one object because the rows point into the strings. Moving
  // the result hands the stored strings over, but a copy would have rows that still point into the
  // strings of the object it was copied from, and these dangle once that object is gone. CPython
  // keeps pointers to the rows in the functions it creates and does not copy them, so the caller
  // has to hold the result, unchanged, for as long as any of those functions can be reached.
  return out;
}

}  // namespace holvek::py
