// entry_points.cpp: entry-point patterns and detection.
#include "graph/flows/entry_points.h"

#include <array>
#include <unordered_map>

#include "core/json_writer.h"
#include "core/regex_registry.h"

namespace holvek {

namespace {

// RE2's \w and \b are ASCII; entry patterns use Unicode word characters,
// so "\w" is spelled with the Unicode class and a word boundary next to a
// literal word is spelled as "a non-word character or the end".
#define HV_W "[" HV_RE_WORD "]"
#define HV_NW "(?:[^" HV_RE_WORD "]|$)"
#define HV_NW_BEFORE "(?:^|[^" HV_RE_WORD "])"

constinit SharedRegex kTestFilePattern{
    "([\\\\/]__tests__[\\\\/]|\\.spec\\.[jt]sx?$|\\.test\\.[jt]sx?$|[\\\\/]test_[^/\\\\]*\\.py$)"};

// Names that make a called function an entry point: one pattern of
// alternatives, so that a name is searched once.
constinit SharedRegex kEntryNamePattern{
    "^main$|^__main__$|^test_|^Test[A-Z]|^on_|^handle_|^handler$|^handle$|^lambda_handler$|"
    "^upgrade$|^downgrade$|^lifespan$|^get_db$|"
    "^on(Create|Start|Resume|Pause|Stop|Destroy|Bind|Receive)|"
    "^do(Get|Post|Put|Delete)$|"
    "^do_(GET|POST|PUT|DELETE|PATCH|HEAD|OPTIONS)$|"
    "^log_message$|"
    "^(middleware|errorHandler)$|"
    "^ng(OnInit|OnChanges|OnDestroy|DoCheck|AfterContentInit|AfterContentChecked|AfterViewInit|"
    "AfterViewChecked)$|"
    "^(transform|writeValue|registerOnChange|registerOnTouched|setDisabledState)$|"
    "^(canActivate|canDeactivate|canActivateChild|canLoad|canMatch|resolve)$|"
    "^(componentDidMount|componentDidUpdate|componentWillUnmount|shouldComponentUpdate|render)$"};

// Decorators that make a called function an entry point, likewise one
// pattern. Each alternative is a group of its own, so that the flags it
// sets ((?i)) stay within it.
constinit SharedRegex kEntryDecoratorPattern{
    "(?:(?i)app\\.(get|post|put|delete|patch|route|websocket|on_event))|"
    "(?:(?i)router\\.(get|post|put|delete|patch|route))|"
    "(?:(?i)blueprint\\.(route|before_request|after_request))|"
    "(?:(?i)(before|after)_(request|response))|"
    "(?:(?i)click\\.(command|group))|"
    "(?:(?i)" HV_W "+\\.(command|group)" HV_NW ")|"
    "(?:(?i)(field|model)_(serializer|validator))|"
    "(?:(?i)(celery\\.)?(task|shared_task|periodic_task))|"
    "(?:(?i)receiver)|"
    "(?:(?i)api_view)|"
    "(?:(?i)" HV_NW_BEFORE "action" HV_NW ")|"
    "(?:pytest\\.(fixture|mark))|"
    "(?:(?i)(override_settings|modify_settings))|"
    "(?:(?i)(event\\.)?listens_for)|"
    "(?:(?i)(Get|Post|Put|Delete|Patch|RequestMapping)Mapping)|"
    "(?:(?i)(Scheduled|EventListener|Bean|Configuration))|"
    "(?:(?i)(Component|Injectable|Controller|Module|Guard|Pipe))|"
    "(?:(?i)(Subscribe|Mutation|Query|Resolver))|"
    "(?:(app|router)\\.(get|post|put|delete|patch|use|all)" HV_NW ")|"
    "(?:(?i)@(Override|OnLifecycleEvent|Composable))|"
    "(?:(?i)(HiltViewModel|AndroidEntryPoint|Inject))|"
    "(?:(?i)" HV_W "+\\.(tool|tool_plain|system_prompt|result_validator)" HV_NW ")|"
    "(?:^tool" HV_NW ")|"
    "(?:(?i)" HV_W "+\\.(middleware|exception_handler|on_exception)" HV_NW ")|"
    "(?:(?i)" HV_W "+\\.route" HV_NW ")"};

#undef HV_W
#undef HV_NW
#undef HV_NW_BEFORE

}  // namespace

bool is_test_file_path(std::string_view file_path) { return regex_contains(kTestFilePattern, file_path); }

std::vector<std::string_view> node_decorators(const NodeRow& node) {
  std::vector<std::string_view> out;
  if (!node.extra.is_object()) return out;
  auto it = node.extra.find("decorators");
  if (it == node.extra.end()) return out;
  if (it->is_string()) {
    out.push_back(it->get_ref<const std::string&>());
  } else if (it->is_array()) {
    for (const JsonValue& d : *it)
      if (d.is_string()) out.push_back(d.get_ref<const std::string&>());
  }
  return out;
}

bool is_entry_point(std::string_view name, std::span<const std::string_view> decorators, bool is_called) {
  if (!is_called) return true;
  for (std::string_view decorator : decorators)
    if (regex_contains(kEntryDecoratorPattern, decorator)) return true;
  return regex_contains(kEntryNamePattern, name);
}

bool is_entry_point_node(const NodeRow& node, bool is_called) {
  if (!is_called) return true;
  return is_entry_point(node.name, node_decorators(node), is_called);
}

bool qualifies_as_entry_point(const NodeRow& node, const std::unordered_set<std::string>& called,
                              bool include_tests) {
  if (node.kind != "Function" && node.kind != "Test") return false;
  if (!include_tests && (node.is_test || is_test_file_path(node.file_path))) return false;
  bool is_called = !called.empty() && called.contains(node.qualified_name);
  return is_entry_point_node(node, is_called);
}

EntryPointRule::EntryPointRule(const FlowGraph& graph, bool include_tests)
    : graph_(graph), include_tests_(include_tests), test_file_(graph.file_count(), 0) {}

bool EntryPointRule::starts_flow(const FlowNode& node) const {
  if (node.kind != "Function" && node.kind != "Test") return false;
  return is_entry_point(node.name, graph_.decorators(node), node.called);
}

bool EntryPointRule::qualifies(const FlowNode& node) {
  if (node.kind != "Function" && node.kind != "Test") return false;
  if (!include_tests_) {
    if (node.is_test) return false;
    uint8_t& test_file = test_file_[node.file];
    if (test_file == 0) test_file = is_test_file_path(node.file_path) ? 2 : 1;
    if (test_file == 2) return false;
  }
  return is_entry_point(node.name, graph_.decorators(node), node.called);
}

std::vector<const FlowNode*> detect_entry_points(const FlowGraph& graph, bool include_tests) {
  // The order of such a map is the order the flows have always been traced
  // and stored in (flows of equal criticality keep it).
  std::unordered_map<std::string_view, const FlowNode*> by_name;
  by_name.reserve(graph.nodes.size());
  for (const FlowNode& n : graph.nodes) by_name.insert_or_assign(n.qualified_name, &n);
  EntryPointRule rule(graph, include_tests);
  std::vector<const FlowNode*> out;
  for (const auto& [qn, node] : by_name)
    if (rule.qualifies(*node)) out.push_back(node);
  return out;
}

std::string entry_points_json(std::span<const FlowNode* const> entries) {
  std::string out;
  JsonWriter w(out);
  w.begin_array();
  for (const FlowNode* n : entries) {
    w.begin_object();
    w.key("file_path");
    w.string(n->file_path);
    w.key("id");
    w.int64(n->id);
    w.key("is_test");
    w.boolean(n->is_test);
    w.key("kind");
    w.string(n->kind);
    w.key("name");
    w.string(n->name);
    w.key("qualified_name");
    w.string(n->qualified_name);
    w.end_object();
  }
  w.end_array();
  return out;
}

}  // namespace holvek
