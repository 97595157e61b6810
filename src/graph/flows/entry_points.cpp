// entry_points.cpp: entry-point patterns and detection.
#include "graph/flows/entry_points.h"

#include <array>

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

constinit SharedRegex kEntryNamePatterns[] = {
    SharedRegex{"^main$"},
    SharedRegex{"^__main__$"},
    SharedRegex{"^test_"},
    SharedRegex{"^Test[A-Z]"},
    SharedRegex{"^on_"},
    SharedRegex{"^handle_"},
    SharedRegex{"^handler$"},
    SharedRegex{"^handle$"},
    SharedRegex{"^lambda_handler$"},
    SharedRegex{"^upgrade$"},
    SharedRegex{"^downgrade$"},
    SharedRegex{"^lifespan$"},
    SharedRegex{"^get_db$"},
    SharedRegex{"^on(Create|Start|Resume|Pause|Stop|Destroy|Bind|Receive)"},
    SharedRegex{"^do(Get|Post|Put|Delete)$"},
    SharedRegex{"^do_(GET|POST|PUT|DELETE|PATCH|HEAD|OPTIONS)$"},
    SharedRegex{"^log_message$"},
    SharedRegex{"^(middleware|errorHandler)$"},
    SharedRegex{"^ng(OnInit|OnChanges|OnDestroy|DoCheck|AfterContentInit|AfterContentChecked|AfterViewInit|"
                "AfterViewChecked)$"},
    SharedRegex{"^(transform|writeValue|registerOnChange|registerOnTouched|setDisabledState)$"},
    SharedRegex{"^(canActivate|canDeactivate|canActivateChild|canLoad|canMatch|resolve)$"},
    SharedRegex{"^(componentDidMount|componentDidUpdate|componentWillUnmount|shouldComponentUpdate|render)$"},
};

constinit SharedRegex kEntryDecoratorPatterns[] = {
    SharedRegex{"(?i)app\\.(get|post|put|delete|patch|route|websocket|on_event)"},
    SharedRegex{"(?i)router\\.(get|post|put|delete|patch|route)"},
    SharedRegex{"(?i)blueprint\\.(route|before_request|after_request)"},
    SharedRegex{"(?i)(before|after)_(request|response)"},
    SharedRegex{"(?i)click\\.(command|group)"},
    SharedRegex{"(?i)" HV_W "+\\.(command|group)" HV_NW},
    SharedRegex{"(?i)(field|model)_(serializer|validator)"},
    SharedRegex{"(?i)(celery\\.)?(task|shared_task|periodic_task)"},
    SharedRegex{"(?i)receiver"},
    SharedRegex{"(?i)api_view"},
    SharedRegex{"(?i)" HV_NW_BEFORE "action" HV_NW},
    SharedRegex{"pytest\\.(fixture|mark)"},
    SharedRegex{"(?i)(override_settings|modify_settings)"},
    SharedRegex{"(?i)(event\\.)?listens_for"},
    SharedRegex{"(?i)(Get|Post|Put|Delete|Patch|RequestMapping)Mapping"},
    SharedRegex{"(?i)(Scheduled|EventListener|Bean|Configuration)"},
    SharedRegex{"(?i)(Component|Injectable|Controller|Module|Guard|Pipe)"},
    SharedRegex{"(?i)(Subscribe|Mutation|Query|Resolver)"},
    SharedRegex{"(app|router)\\.(get|post|put|delete|patch|use|all)" HV_NW},
    SharedRegex{"(?i)@(Override|OnLifecycleEvent|Composable)"},
    SharedRegex{"(?i)(HiltViewModel|AndroidEntryPoint|Inject)"},
    SharedRegex{"(?i)" HV_W "+\\.(tool|tool_plain|system_prompt|result_validator)" HV_NW},
    SharedRegex{"^tool" HV_NW},
    SharedRegex{"(?i)" HV_W "+\\.(middleware|exception_handler|on_exception)" HV_NW},
    SharedRegex{"(?i)" HV_W "+\\.route" HV_NW},
};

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

bool is_entry_point_node(const NodeRow& node, bool is_called) {
  if (!is_called) return true;
  for (std::string_view decorator : node_decorators(node))
    for (const SharedRegex& re : kEntryDecoratorPatterns)
      if (regex_contains(re, decorator)) return true;
  for (const SharedRegex& re : kEntryNamePatterns)
    if (regex_contains(re, node.name)) return true;
  return false;
}

bool qualifies_as_entry_point(const NodeRow& node, const std::unordered_set<std::string>& called,
                              bool include_tests) {
  if (node.kind != "Function" && node.kind != "Test") return false;
  if (!include_tests && (node.is_test || is_test_file_path(node.file_path))) return false;
  bool is_called = !called.empty() && called.contains(node.qualified_name);
  return is_entry_point_node(node, is_called);
}

std::vector<NodeRow> detect_entry_points(const FlowGraph& graph, bool include_tests) {
  std::unordered_set<std::string> called = called_node_set(graph.adjacency);
  std::vector<NodeRow> out;
  std::unordered_set<std::string_view> taken;
  for (const auto& [qn, node] : graph.nodes_by_qn) {
    if (!qualifies_as_entry_point(*node, called, include_tests)) continue;
    if (!taken.insert(node->qualified_name).second) continue;
    out.push_back(*node);
  }
  return out;
}

std::string entry_points_json(const std::vector<NodeRow>& entries) {
  std::string out;
  JsonWriter w(out);
  w.begin_array();
  for (const NodeRow& n : entries) {
    w.begin_object();
    w.key("file_path");
    w.string(n.file_path);
    w.key("id");
    w.int64(n.id);
    w.key("is_test");
    w.boolean(n.is_test);
    w.key("kind");
    w.string(n.kind);
    w.key("name");
    w.string(n.name);
    w.key("qualified_name");
    w.string(n.qualified_name);
    w.end_object();
  }
  w.end_array();
  return out;
}

}  // namespace holvek
