// dart.cpp: the Dart walker. Class nodes for classes, mixins and enums
// (INHERITS edges for the superclass, the with clause and the implemented
// interfaces), Function nodes for functions and methods, CONTAINS edges,
// IMPORTS_FROM edges to the import URI as written, and CALLS edges to bare
// callee names. The dispatcher then maps imports to repository files and
// resolves the calls the file defines. Dart has no test detection here.
//
// The grammar puts a function's signature and its body side by side, and a
// call's callee and its argument list side by side (print, then the
// selector "(x)"), so each node's children are read in order with a pending
// name: the callee waiting for its arguments, the function waiting for its
// body. An explicit stack of work items replaces recursion.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/call_form.h"
#include "parser/call_rewrites.h"
#include "parser/extractors.h"
#include "parser/lang/walk_support.h"
#include "parser/text.h"
#include "parser/tree_util.h"

namespace holvek::parser {

namespace {

constexpr std::string_view kLanguage = "dart";

using OptText = std::optional<std::string>;

// The type names of a superclass, with or implements clause, without type
// arguments: extends Base<Item> inherits Base, never Item.
void collect_type_identifiers(TSNode node, std::string_view source, std::vector<std::string>& out) {
  walk_descendants(node, [&](TSNode n) {
    if (is_kind(n, "type_arguments")) return Visit::Skip;
    if (is_kind(n, "type_identifier")) {
      out.push_back(node_text(n, source));
      return Visit::Skip;
    }
    return Visit::Descend;
  });
}

// The URI of an import or export without its quotes.
std::string import_uri(TSNode import, std::string_view source) {
  auto literal = find_descendant_of_kind(import, "string_literal");
  if (!literal) return {};
  return unquote_literal(node_text(*literal, source));
}

// One step of the walk.
enum class Step {
  Walk,       // read a node's children (calls, then definitions)
  Signature,  // a function signature: the Function node and its CONTAINS edge
  Body,       // a function body after its signature: extend the function, walk it
  Class,      // a class, mixin or enum declaration, then its members
  Import,     // an import or export: its IMPORTS_FROM edge, then walk it
};

struct Item {
  Step step = Step::Walk;
  TSNode node{};
  OptText enclosing_class;
  OptText function;
  std::string name;      // Signature, Class: the definition's name
  size_t signature = 0;  // Signature, Body: slot of the function's node index
  bool has_signature = false;
};

class DartWalker {
 public:
  DartWalker(std::string_view source, const SharedPath& path, NodeList& nodes, EdgeList& edges)
      : source_(source), path_(path), nodes_(nodes), edges_(edges) {}

  void walk(TSNode root) {
    // The top-level classes first: a static call may come before its class.
    for_each_child(root, [&](TSNode child) {
      if (is_one_of(child, {"class_definition", "mixin_declaration", "enum_declaration"}))
        if (auto id = find_child_of_kind(child, "identifier")) classes_.insert(node_text(*id, source_));
      return true;
    });
    stack_.push_back(Item{Step::Walk, root, std::nullopt, std::nullopt, {}, 0, false});
    while (!stack_.empty()) {
      Item item = std::move(stack_.back());
      stack_.pop_back();
      run(item);
    }
  }

 private:
  void run(Item& item) {
    switch (item.step) {
      case Step::Walk: break;
      case Step::Signature: function_node(item); return;
      case Step::Body:
        if (item.has_signature) {
          ParsedNode& fn = nodes_[signature_nodes_[item.signature]];
          fn.line_end = end_line(item.node);
          fn.column_end = end_column(item.node);
        }
        break;
      case Step::Class:
        class_node(item);
        item.enclosing_class = item.name;
        item.function.reset();
        break;
      case Step::Import:
        add_edge(EdgeKind::ImportsFrom, *path_, item.name, start_line(item.node));
        bind_prefix(item.node);
        break;
    }
    scan_calls(item.node, item.enclosing_class, item.function);
    plan_children(item.node, item.enclosing_class, item.function);
  }

  std::string caller(const OptText& enclosing_class, const OptText& function) const {
    return function ? qualified_name(*path_, enclosing_class, *function) : *path_;
  }

  // What a callee name was read on.
  enum class Receiver {
    None,    // nothing: print(x), a name of the lexical scopes or the class
    This,    // this.save()
    Super,   // super.save()
    Prefix,  // p.join() with `import '...' as p`
    Value,   // anything else: a variable, a field, a call's result
  };

  // A callee name waits for the selector that holds its arguments: print(x)
  // calls print, a.b(c) calls b, this.save() calls save, await load() calls
  // load. Anything else between them drops the waiting name. What the name
  // was read on gives the call's form (receiver_call).
  void scan_calls(TSNode node, const OptText& enclosing_class, const OptText& function) {
    OptText pending;
    Receiver pending_on = Receiver::None;
    Receiver next = Receiver::Value;  // what a name read by the next selector is read on
    std::string_view prefix;          // the import prefix `next` is, when Prefix
    auto read_member = [&](TSNode access) {
      if (auto id = find_descendant_of_kind(access, "identifier")) {
        pending = node_text(*id, source_);
        pending_on = next;
      }
      next = Receiver::Value;
    };
    for_each_child(node, [&](TSNode child) {
      std::string_view kind = kind_of(child);
      if (kind == "identifier") {
        pending = node_text(child, source_);
        pending_on = Receiver::None;
        prefix = node_bytes(child, source_);
        next = prefixes_.contains(prefix) ? Receiver::Prefix : Receiver::Value;
      } else if (kind == "this" || kind == "super") {
        pending.reset();
        next = kind == "this" ? Receiver::This : Receiver::Super;
      } else if (kind == "unconditional_assignable_selector") {
        read_member(child);
      } else if (kind == "selector") {
        if (auto access = find_child_of_kind(child, "unconditional_assignable_selector")) {
          read_member(*access);
        } else {
          next = Receiver::Value;
        }
        if (pending && find_child_of_kind(child, "argument_part")) {
          receiver_call(caller(enclosing_class, function), std::move(*pending), pending_on, prefix, enclosing_class,
                        start_line(node));
          pending.reset();
          next = Receiver::Value;
        }
      } else if (!is_one_of(child, {"new", "await", "yield", "const_builtin", "return"})) {
        pending.reset();
        next = Receiver::Value;
      }
      return true;
    });
  }

  // The CALLS edge of a call of `name` read on `on`. A name read on an
  // import prefix is a function of that library: the edge keeps the import
  // as written (kDartImportKey), for the rewrite that knows the imported
  // file. A name read on this is the enclosing class's member, on a class
  // the file declares that class's static member.
  void receiver_call(std::string caller, std::string name, Receiver on, std::string_view prefix,
                     const OptText& enclosing_class, int64_t line) {
    JsonValue extra = JsonValue::object();
    std::optional<CallForm> form;
    switch (on) {
      case Receiver::None: form = enclosing_class ? CallForm::Implicit : CallForm::Bare; break;
      case Receiver::This:
        if (enclosing_class)
          name = *enclosing_class + "::" + name;
        else
          form = CallForm::Member;
        break;
      case Receiver::Super: form = CallForm::Super; break;
      case Receiver::Prefix:
        extra[kCalleeBindingKey] = "module";
        if (auto it = prefixes_.find(prefix); it != prefixes_.end()) extra[kDartImportKey] = it->second;
        break;
      case Receiver::Value:
        if (classes_.contains(prefix))
          name = std::string(prefix) + "::" + name;
        else
          form = CallForm::Member;
        break;
    }
    add_edge(EdgeKind::Calls, std::move(caller), std::move(name), line, std::move(extra));
    if (form) set_call_form(edges_.back(), *form);
  }

  // Decides what each child of `node` becomes and pushes the steps so the
  // first child runs first.
  void plan_children(TSNode node, const OptText& enclosing_class, const OptText& function) {
    const size_t first = stack_.size();
    std::optional<std::pair<std::string, size_t>> pending;  // function name, signature slot
    for_each_child(node, [&](TSNode child) {
      std::string_view kind = kind_of(child);
      Item item{Step::Walk, child, enclosing_class, function, {}, 0, false};
      if (kind == "function_body") {
        if (pending) {
          item.step = Step::Body;
          item.function = pending->first;
          item.signature = pending->second;
          item.has_signature = true;
        }
        pending.reset();
      } else if (std::string name = signature_name_of(child); !name.empty()) {
        item.step = Step::Signature;
        item.node = *signature_of(child);
        item.name = std::move(name);
        item.signature = signature_nodes_.size();
        signature_nodes_.push_back(0);
        pending.emplace(item.name, item.signature);
      } else if (kind == "import_or_export") {
        std::string uri = import_uri(child, source_);
        if (!uri.empty()) {
          item.step = Step::Import;
          item.name = std::move(uri);
        }
        pending.reset();
      } else if (is_one_of(child, {"class_definition", "mixin_declaration", "enum_declaration"}) &&
                 find_child_of_kind(child, "identifier")) {
        item.step = Step::Class;
        item.name = node_text(*find_child_of_kind(child, "identifier"), source_);
      } else {
        pending.reset();
      }
      stack_.push_back(std::move(item));
      return true;
    });
    std::reverse(stack_.begin() + static_cast<std::ptrdiff_t>(first), stack_.end());
  }

  // The function signature a child stands for: itself, or the one a method
  // signature wraps (getters, setters, constructors and operators have
  // none).
  static std::optional<TSNode> signature_of(TSNode child) {
    if (is_kind(child, "function_signature")) return child;
    if (is_kind(child, "method_signature")) return find_child_of_kind(child, "function_signature");
    return std::nullopt;
  }

  // The name of the function a child declares; empty for none.
  std::string signature_name_of(TSNode child) const {
    std::optional<TSNode> sig = signature_of(child);
    if (!sig) return {};
    std::optional<TSNode> name = child_by_field(*sig, "name");
    if (!name) name = find_child_of_kind(*sig, "identifier");
    if (!name) return {};
    return std::string(trim_unicode(node_text(*name, source_)));
  }

  void function_node(const Item& item) {
    ParsedNode node;
    node.kind = NodeKind::Function;
    node.name = item.name;
    node.file_path = path_;
    node.line_start = start_line(item.node);
    node.line_end = end_line(item.node);
    node.column_start = start_column(item.node);
    node.column_end = end_column(item.node);
    node.language = std::string(kLanguage);
    node.parent_name = item.enclosing_class;
    if (auto params = find_child_of_kind(item.node, "formal_parameter_list")) node.params = node_text(*params, source_);
    signature_nodes_[item.signature] = nodes_.size();
    nodes_.push_back(std::move(node));
    std::string container = item.enclosing_class ? *path_ + "::" + *item.enclosing_class : *path_;
    add_edge(EdgeKind::Contains, std::move(container), qualified_name(*path_, item.enclosing_class, item.name),
             start_line(item.node));
  }

  void class_node(const Item& item) {
    TSNode decl = item.node;
    JsonValue extra = JsonValue::object();
    if (is_kind(decl, "enum_declaration")) {
      extra["type_role"] = "enum";
      extra["container_role"] = "data_container";
      extra["value_semantics"] = true;
    } else if (is_kind(decl, "mixin_declaration")) {
      extra["type_role"] = "mixin";
    } else if (find_child_of_kind(decl, "abstract")) {
      extra["type_role"] = "abstract_class";
      extra["is_abstract"] = true;
    } else {
      extra["type_role"] = "class";
    }
    ParsedNode node = definition_node(NodeKind::Class, item.name, path_, decl, kLanguage, item.enclosing_class);
    node.extra = std::move(extra);
    nodes_.push_back(std::move(node));
    std::string qn = qualified_name(*path_, item.enclosing_class, item.name);
    add_edge(EdgeKind::Contains, *path_, qn, start_line(decl));
    // The superclass (its with clause inside), an enum's with clause and
    // the implemented interfaces, in order; repeats are kept.
    std::vector<std::string> bases;
    for_each_child(decl, [&](TSNode child) {
      if (is_one_of(child, {"superclass", "mixins", "interfaces"})) collect_type_identifiers(child, source_, bases);
      return true;
    });
    for (std::string& base : bases) {
      JsonValue e = {{"relationship_role", "extends"}, {"syntax_source", "class_definition"}};
      add_edge(EdgeKind::Inherits, qn, std::move(base), start_line(decl), std::move(e));
    }
  }

  // The prefix an import gives its library (`as p`), if any.
  void bind_prefix(TSNode import) {
    auto spec = find_descendant_of_kind(import, "import_specification");
    if (!spec) return;
    bool after_as = false;
    for_each_child(*spec, [&](TSNode child) {
      if (is_kind(child, "as")) {
        after_as = true;
      } else if (after_as && is_kind(child, "identifier")) {
        prefixes_.insert_or_assign(node_text(child, source_), import_uri(import, source_));
        return false;
      }
      return true;
    });
  }

  void add_edge(EdgeKind kind, std::string source, std::string target, int64_t line,
                JsonValue extra = JsonValue::object()) {
    append_edge(edges_, path_, kind, std::move(source), std::move(target), line, std::move(extra));
  }

  std::string_view source_;
  const SharedPath& path_;
  NodeList& nodes_;
  EdgeList& edges_;
  std::vector<Item> stack_;
  // For each signature planned, the index of its Function node once made.
  std::vector<size_t> signature_nodes_;
  StringMap<std::string> prefixes_;  // import prefix -> its import as written, met so far
  StringSet classes_;                // classes declared at the file's top level
};

}  // namespace

void walk_dart_node(TSNode root, std::string_view source, const SharedPath& path, NodeList& nodes, EdgeList& edges) {
  DartWalker(source, path, nodes, edges).walk(root);
}

}  // namespace holvek::parser
