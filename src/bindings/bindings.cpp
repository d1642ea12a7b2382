// Builds a module's binding model in one walk, and answers the two questions the
// keyword-argument rule asks about a call.
#include "bindings/bindings.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "base/search.h"
#include "python/ast/children.h"
#include "python/ast/walk_trace.h"

namespace tarn {

using NameKey = ScopedNameTable::Key;

namespace {

using namespace ast;

// One walk over the tree, recording into `model`. Only statements bind; expressions are
// walked only to record the scope of every call they hold. Children are taken in the
// order of the text (decorators first, a dict's keys and values in turn), which leaves
// the model as any other order would but meets the calls by increasing offset, so each
// is appended to a sorted list. Recursion depth follows the tree's, which the parser
// bounds; the frames stay small (no locals beyond pointers).
class Builder {
 public:
  explicit Builder(Bindings& model) : model_(model) {}

  void visit_body(List<Stmt> body) {
    for (const Stmt* stmt : body) visit_stmt(*stmt);
  }

 private:
  void bind(std::string_view name) { model_.bind(current_, name); }
  void bind(const Arg& arg) {
    TARN_WALK_ENTERED(arg);
    bind(arg.arg);
  }

  // Appends a scope under the current one and makes it current; returns the old index.
  uint32_t enter_scope() {
    const uint32_t previous = current_;
    model_.scopes.push_back(Scope{previous});
    current_ = static_cast<uint32_t>(model_.scopes.size() - 1);
    return previous;
  }

  void visit_stmt(const Stmt& stmt);
  void visit_function(const FunctionDef& node);
  // Inside an expression nothing binds and no scope opens, so its children are walked
  // as the child protocol gives them: that took 192k fewer instructions (0.08% of the
  // check of 600 stdlib files, callgrind) than the switch of its own it replaced, which
  // followed each node's last child in a loop.
  void visit_expr(const Expr* expr) {
    // Only calls are recorded, and most expressions (every name and constant among
    // them) hold none: passed over where they are met, unread, by a test whose outcome
    // each site learns on its own.
    if (holds_call(expr)) visit_compound(expr);
  }
  static bool holds_call(const Expr* expr) { return (expr->contains & contains::Call) != 0; }
  void visit_compound(const Expr* expr);
  void visit_child(const Expr& expr) { visit_expr(&expr); }
  // Nothing under the other children of an expression is recorded, so calls there have
  // no scope entry: keyword values, comprehension generators and a lambda's parameters.
  template <typename Other>
  void visit_child(const Other&) {}
  void visit_exprs(List<Expr> exprs) {
    for (const Expr* expr : exprs) visit_expr(expr);
  }
  void visit_optional(const Expr* expr) {
    if (expr != nullptr) visit_expr(expr);
  }
  void visit_type_params(List<TypeParam> params) {
    for (const TypeParam* param : params) {
      TARN_WALK_ENTERED(*param);
      // Only a TypeVar has a child (its bound); no type-parameter name is bound.
      if (const auto* type_var = dyn_as<TypeVar>(param)) visit_optional(type_var->bound);
    }
  }

  Bindings& model_;
  uint32_t current_ = 0;
};

void Builder::visit_function(const FunctionDef& node) {
  const Arguments& args = *node.args;
  const FunctionSignature signature{static_cast<uint32_t>(args.posonlyargs.size()),
                                    static_cast<uint32_t>(args.args.size())};
  // Binds the name too. A later definition of the same name in the same scope replaces
  // the earlier one.
  model_.define(current_, node.name, signature, &args);
  visit_exprs(node.decorator_list);
  visit_type_params(node.type_params);
  visit_optional(node.returns);

  const uint32_t previous = enter_scope();
  TARN_WALK_ENTERED(args);
  for (const Arg* arg : args.posonlyargs) bind(*arg);
  for (const Arg* arg : args.args) bind(*arg);
  for (const Arg* arg : args.kwonlyargs) bind(*arg);
  if (args.vararg != nullptr) bind(*args.vararg);
  if (args.kwarg != nullptr) bind(*args.kwarg);
  // Annotations and defaults are not walked: calls there stay without a scope entry.
  visit_body(node.body);
  current_ = previous;
}

void Builder::visit_stmt(const Stmt& stmt) {
  TARN_WALK_ENTERED(stmt);
  switch (stmt.kind) {
    case StmtKind::FunctionDef:
    case StmtKind::AsyncFunctionDef: visit_function(as<FunctionDef>(stmt)); return;
    case StmtKind::ClassDef: {
      const auto& node = as<ClassDef>(stmt);
      bind(node.name);
      visit_exprs(node.decorator_list);
      visit_type_params(node.type_params);
      visit_exprs(node.bases);
      const uint32_t previous = enter_scope();
      visit_body(node.body);
      current_ = previous;
      return;  // class keywords (metaclass=...) are not walked
    }
    case StmtKind::Return: visit_optional(as<Return>(stmt).value); return;
    case StmtKind::Delete: visit_exprs(as<Delete>(stmt).targets); return;
    case StmtKind::Assign: {
      const auto& node = as<Assign>(stmt);
      // Only plain names bind: `a, b = ...` and `a.b = ...` bind nothing.
      for (const Expr* target : node.targets) {
        if (const auto* name = dyn_as<Name>(target)) bind(name->id);
      }
      visit_exprs(node.targets);
      visit_expr(node.value);
      return;
    }
    case StmtKind::TypeAlias: {
      const auto& node = as<TypeAlias>(stmt);
      visit_expr(node.name);
      visit_type_params(node.type_params);
      visit_expr(node.value);
      return;
    }
    case StmtKind::AugAssign: {
      const auto& node = as<AugAssign>(stmt);
      visit_expr(node.target);
      visit_expr(node.value);
      return;
    }
    case StmtKind::AnnAssign: {
      const auto& node = as<AnnAssign>(stmt);
      if (const auto* name = dyn_as<Name>(node.target)) bind(name->id);
      visit_expr(node.target);
      visit_expr(node.annotation);
      visit_optional(node.value);
      return;
    }
    case StmtKind::For:
    case StmtKind::AsyncFor: {
      const auto& node = as<For>(stmt);
      visit_expr(node.target);
      visit_expr(node.iter);
      visit_body(node.body);
      visit_body(node.orelse);
      return;
    }
    case StmtKind::While: {
      const auto& node = as<While>(stmt);
      visit_expr(node.test);
      visit_body(node.body);
      visit_body(node.orelse);
      return;
    }
    case StmtKind::If: {
      const auto& node = as<If>(stmt);
      visit_expr(node.test);
      visit_body(node.body);
      visit_body(node.orelse);
      return;
    }
    case StmtKind::With:
    case StmtKind::AsyncWith:
      // The items (context expressions and `as` targets) are not walked.
      visit_body(as<With>(stmt).body);
      return;
    case StmtKind::Match:
      // Cases are not walked: nothing inside a `case` is recorded.
      visit_expr(as<Match>(stmt).subject);
      return;
    case StmtKind::Raise: {
      const auto& node = as<Raise>(stmt);
      visit_optional(node.exc);
      visit_optional(node.cause);
      return;
    }
    case StmtKind::Try:
    case StmtKind::TryStar: {
      const auto& node = as<Try>(stmt);
      visit_body(node.body);
      for (const ExceptHandler* handler : node.handlers) {
        TARN_WALK_ENTERED(*handler);
        visit_optional(handler->type);
        visit_body(handler->body);
      }
      visit_body(node.orelse);
      visit_body(node.finalbody);
      return;
    }
    case StmtKind::Assert: {
      const auto& node = as<Assert>(stmt);
      visit_expr(node.test);
      visit_optional(node.msg);
      return;
    }
    case StmtKind::Import:
      for (const Alias* alias : as<Import>(stmt).names) {
        TARN_WALK_ENTERED(*alias);
        bind(alias_binding(*alias));
      }
      return;
    case StmtKind::ImportFrom:
      for (const Alias* alias : as<ImportFrom>(stmt).names) {
        TARN_WALK_ENTERED(*alias);
        if (alias->name != "*") bind(alias_binding(*alias));
      }
      return;
    case StmtKind::Expr: visit_expr(as<ExprStmt>(stmt).value); return;
    case StmtKind::Global:
    case StmtKind::Nonlocal:
    case StmtKind::Pass:
    case StmtKind::Break:
    case StmtKind::Continue: return;
  }
}

void Builder::visit_compound(const Expr* expr) {
  TARN_WALK_ENTERED(*expr);
  // A later call at the same offset (`f(a)(b)`) overwrites; both share one scope.
  if (expr->kind == ExprKind::Call) model_.record_call(expr->range.start, current_);
  for_each_child(*expr, [this](const auto& child) { visit_child(child); });
}

}  // namespace

Bindings build_bindings(const ast::Module& module) {
  Bindings model;
  build_bindings(module, model);
  return model;
}

void build_bindings(const ast::Module& module, Bindings& model) {
  // The standard library binds a name every 126 bytes and makes a call every 101 (251,040
  // names and 311,896 calls in 31.7 MB, 2026-12-16). Tables sized near that, at most half
  // full, rarely grow, and stay small enough to stay in cache; a denser file grows them.
  const size_t source_size = module.body.empty() ? 0 : module.body.back()->range.end;
  model.clear(source_size / 110, source_size / 90);
  model.scopes.emplace_back();  // the module scope, index 0, without a parent
  Builder builder(model);
  builder.visit_body(module.body);
  model.finish_calls();
}

void Bindings::clear(size_t expected_names, size_t expected_calls) {
  scopes.clear();
  names_.clear(expected_names);
  signatures_.clear();
  parameters_.clear();
  calls_.clear();
  calls_.reserve(expected_calls);
  sorted_from_ = 0;
  calls_unsorted_ = false;
}

uint64_t Bindings::resolve_packed(const ast::Call& call) const {
  const auto* name = ast::dyn_as<ast::Name>(call.func);
  if (name == nullptr) return NoSignature;
  std::optional<uint32_t> scope = call_scope(call.range.start);
  if (!scope) return NoSignature;
  const NameKey key(name->id);
  while (scope) {
    // One record per name and scope, marked when a `def` of that name stands there: a
    // definition wins over any other binding of the same name in the same scope.
    if (const NameRecord* record = names_.find(key, *scope)) {
      if (record->value == 0) return NoSignature;
      const FunctionSignature signature = signatures_[record->value - 1];
      return uint64_t{signature.posonlyargs_count} | (uint64_t{signature.args_count} << 32);
    }
    scope = scopes[*scope].parent;
  }
  return NoSignature;
}

const Bindings::NameRecord* Bindings::resolve_record(const ast::Call& call) const {
  const auto* name = ast::dyn_as<ast::Name>(call.func);
  if (name == nullptr) return nullptr;
  std::optional<uint32_t> scope = call_scope(call.range.start);
  if (!scope) return nullptr;
  const NameKey key(name->id);
  while (scope) {
    if (const NameRecord* record = names_.find(key, *scope)) return record->value == 0 ? nullptr : record;
    scope = scopes[*scope].parent;
  }
  return nullptr;
}

const ast::Arguments* Bindings::resolve_parameters(const ast::Call& call) const {
  const NameRecord* record = resolve_record(call);
  return record == nullptr ? nullptr : parameters_[record->value - 1];
}

bool Bindings::is_builtin_call(const ast::Call& call, std::string_view builtin) const {
  if (const auto* attribute = ast::dyn_as<ast::Attribute>(call.func)) {
    // `builtins.len(...)`: whether `builtins` is itself rebound is not examined.
    const auto* object = ast::dyn_as<ast::Name>(attribute->value);
    return attribute->attr == builtin && object != nullptr && object->id == "builtins";
  }
  const auto* name = ast::dyn_as<ast::Name>(call.func);
  if (name == nullptr || name->id != builtin) return false;
  std::optional<uint32_t> scope = call_scope(call.range.start);
  // A call the walk never reached (a default, a `with` item, a `case`) has no scope to
  // examine, so its name alone decides.
  if (!scope) return true;
  const NameKey key(builtin);
  while (scope) {
    if (names_.find(key, *scope) != nullptr) return false;
    scope = scopes[*scope].parent;
  }
  return true;
}

bool Bindings::binds(uint32_t scope, std::string_view name) const {
  return names_.find(NameKey(name), scope) != nullptr;
}

std::optional<FunctionSignature> Bindings::function(uint32_t scope, std::string_view name) const {
  const NameRecord* record = names_.find(NameKey(name), scope);
  if (record == nullptr || record->value == 0) return std::nullopt;
  return signatures_[record->value - 1];
}

std::vector<std::string> Bindings::names(uint32_t scope) const {
  std::vector<std::string> out;
  for (const NameRecord& record : names_.records()) {
    if (record.scope == scope) out.emplace_back(names_.name_of(record));
  }
  return out;
}

void Bindings::bind(uint32_t scope, std::string_view name) { names_.insert(NameKey(name), scope); }

void Bindings::define(uint32_t scope, std::string_view name, FunctionSignature signature,
                      const ast::Arguments* parameters) {
  NameRecord& record = names_.insert(NameKey(name), scope);
  // A later definition of the same name in the same scope replaces the earlier one.
  if (record.value == 0) {
    signatures_.push_back(signature);
    parameters_.push_back(parameters);
    record.value = static_cast<uint32_t>(signatures_.size());
  } else {
    signatures_[record.value - 1] = signature;
    parameters_[record.value - 1] = parameters;
  }
}

std::optional<uint32_t> Bindings::call_scope(TextSize call_start) const {
  if (calls_unsorted_) {
    // Not finished yet (a model filled by hand): the entry recorded last wins.
    for (auto entry = calls_.rbegin(); entry != calls_.rend(); ++entry) {
      if (entry->start == call_start) return entry->scope;
    }
    return std::nullopt;
  }
  if (calls_.empty()) return std::nullopt;
  const CallEntry* base = last_not_above(calls_.data(), calls_.size(), call_start,
                                         [](const CallEntry& entry) { return entry.start; });
  if (base->start != call_start) return std::nullopt;
  return base->scope;
}

void Bindings::finish_calls() {
  if (!calls_unsorted_) return;
  const auto by_start = [](const CallEntry& a, const CallEntry& b) { return a.start < b.start; };
  // Equal starts keep the order they were recorded in, and the last one stays.
  std::stable_sort(calls_.begin(), calls_.end(), by_start);
  size_t kept = 0;
  for (const CallEntry& entry : calls_) {
    if (kept > 0 && calls_[kept - 1].start == entry.start) {
      calls_[kept - 1] = entry;
    } else {
      calls_[kept++] = entry;
    }
  }
  calls_.resize(kept);
  calls_unsorted_ = false;
  sorted_from_ = calls_.empty() ? 0 : calls_.back().start + 1;
}

}  // namespace tarn
