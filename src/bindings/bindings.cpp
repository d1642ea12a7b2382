// Builds a module's binding model in one walk, and answers the two questions the
// keyword-argument rule asks about a call.
#include "bindings/bindings.h"

#include <cassert>

namespace tarn {
namespace {

using namespace ast;

// The name an import alias binds: `import a.b.c` binds `a`, `import a.b as c` binds `c`.
std::string_view alias_binding(const Alias& alias) {
  if (alias.asname) return *alias.asname;
  return alias.name.substr(0, alias.name.find('.'));
}

// One walk over the tree, recording into `model`. Only statements bind; expressions are
// walked only to record the scope of every call they hold. Recursion depth follows the
// tree's, which the parser bounds; the frames stay small (no locals beyond pointers).
class Builder {
 public:
  explicit Builder(Bindings& model) : model_(model) {}

  void visit_body(List<Stmt> body) {
    for (const Stmt* stmt : body) visit_stmt(*stmt);
  }

 private:
  Scope& current() { return model_.scopes[current_]; }
  // Probing first spares a node allocation for a name bound again (the common case).
  void bind(std::string_view name) {
    StringSet& names = current().names;
    if (!names.contains(name)) names.emplace(name);
  }

  // Appends a scope under the current one and makes it current; returns the old index.
  uint32_t enter_scope() {
    const uint32_t previous = current_;
    model_.scopes.emplace_back();
    model_.scopes.back().parent = previous;
    current_ = static_cast<uint32_t>(model_.scopes.size() - 1);
    return previous;
  }

  void visit_stmt(const Stmt& stmt);
  void visit_function(const FunctionDef& node);
  void visit_expr(const Expr& expr);
  void visit_exprs(List<Expr> exprs) {
    for (const Expr* expr : exprs) visit_expr(*expr);
  }
  void visit_optional(const Expr* expr) {
    if (expr != nullptr) visit_expr(*expr);
  }
  void visit_type_params(List<TypeParam> params) {
    for (const TypeParam* param : params) {
      // Only a TypeVar has a child (its bound); no type-parameter name is bound.
      if (const auto* type_var = dyn_as<TypeVar>(param)) visit_optional(type_var->bound);
    }
  }

  Bindings& model_;
  uint32_t current_ = 0;
};

void Builder::visit_function(const FunctionDef& node) {
  const Arguments& args = *node.args;
  bind(node.name);
  const FunctionSignature signature{static_cast<uint32_t>(args.posonlyargs.size()),
                                    static_cast<uint32_t>(args.args.size())};
  // A later definition of the same name in the same scope replaces the earlier one.
  current().functions.insert_or_assign(std::string(node.name), signature);
  visit_exprs(node.decorator_list);
  visit_optional(node.returns);
  visit_type_params(node.type_params);

  const uint32_t previous = enter_scope();
  for (const Arg* arg : args.posonlyargs) bind(arg->arg);
  for (const Arg* arg : args.args) bind(arg->arg);
  for (const Arg* arg : args.kwonlyargs) bind(arg->arg);
  if (args.vararg != nullptr) bind(args.vararg->arg);
  if (args.kwarg != nullptr) bind(args.kwarg->arg);
  // Annotations and defaults are not walked: calls there stay without a scope entry.
  visit_body(node.body);
  current_ = previous;
}

void Builder::visit_stmt(const Stmt& stmt) {
  switch (stmt.kind) {
    case StmtKind::FunctionDef:
    case StmtKind::AsyncFunctionDef:
      visit_function(as<FunctionDef>(stmt));
      return;
    case StmtKind::ClassDef: {
      const auto& node = as<ClassDef>(stmt);
      bind(node.name);
      visit_exprs(node.bases);
      visit_exprs(node.decorator_list);
      visit_type_params(node.type_params);
      const uint32_t previous = enter_scope();
      visit_body(node.body);
      current_ = previous;
      return;  // class keywords (metaclass=...) are not walked
    }
    case StmtKind::Return:
      visit_optional(as<Return>(stmt).value);
      return;
    case StmtKind::Delete:
      visit_exprs(as<Delete>(stmt).targets);
      return;
    case StmtKind::Assign: {
      const auto& node = as<Assign>(stmt);
      // Only plain names bind: `a, b = ...` and `a.b = ...` bind nothing.
      for (const Expr* target : node.targets) {
        if (const auto* name = dyn_as<Name>(target)) bind(name->id);
      }
      visit_exprs(node.targets);
      visit_expr(*node.value);
      return;
    }
    case StmtKind::TypeAlias: {
      const auto& node = as<TypeAlias>(stmt);
      visit_expr(*node.name);
      visit_type_params(node.type_params);
      visit_expr(*node.value);
      return;
    }
    case StmtKind::AugAssign: {
      const auto& node = as<AugAssign>(stmt);
      visit_expr(*node.target);
      visit_expr(*node.value);
      return;
    }
    case StmtKind::AnnAssign: {
      const auto& node = as<AnnAssign>(stmt);
      if (const auto* name = dyn_as<Name>(node.target)) bind(name->id);
      visit_expr(*node.target);
      visit_expr(*node.annotation);
      visit_optional(node.value);
      return;
    }
    case StmtKind::For:
    case StmtKind::AsyncFor: {
      const auto& node = as<For>(stmt);
      visit_expr(*node.target);
      visit_expr(*node.iter);
      visit_body(node.body);
      visit_body(node.orelse);
      return;
    }
    case StmtKind::While: {
      const auto& node = as<While>(stmt);
      visit_expr(*node.test);
      visit_body(node.body);
      visit_body(node.orelse);
      return;
    }
    case StmtKind::If: {
      const auto& node = as<If>(stmt);
      visit_expr(*node.test);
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
      visit_expr(*as<Match>(stmt).subject);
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
        visit_optional(handler->type);
        visit_body(handler->body);
      }
      visit_body(node.orelse);
      visit_body(node.finalbody);
      return;
    }
    case StmtKind::Assert: {
      const auto& node = as<Assert>(stmt);
      visit_expr(*node.test);
      visit_optional(node.msg);
      return;
    }
    case StmtKind::Import:
      for (const Alias* alias : as<Import>(stmt).names) bind(alias_binding(*alias));
      return;
    case StmtKind::ImportFrom:
      for (const Alias* alias : as<ImportFrom>(stmt).names) {
        if (alias->name != "*") bind(alias_binding(*alias));
      }
      return;
    case StmtKind::Expr:
      visit_expr(*as<ExprStmt>(stmt).value);
      return;
    case StmtKind::Global:
    case StmtKind::Nonlocal:
    case StmtKind::Pass:
    case StmtKind::Break:
    case StmtKind::Continue:
      return;
  }
}

void Builder::visit_expr(const Expr& expr) {
  switch (expr.kind) {
    case ExprKind::Call: {
      const auto& node = as<Call>(expr);
      // A later call at the same offset (`f(a)(b)`) overwrites; both share one scope.
      model_.call_scopes.insert_or_assign(node.range.start, current_);
      visit_expr(*node.func);
      visit_exprs(node.args);
      return;  // keyword values are not walked
    }
    case ExprKind::BoolOp:
      visit_exprs(as<BoolOp>(expr).values);
      return;
    case ExprKind::NamedExpr: {
      const auto& node = as<NamedExpr>(expr);
      visit_expr(*node.target);
      visit_expr(*node.value);
      return;
    }
    case ExprKind::BinOp: {
      const auto& node = as<BinOp>(expr);
      visit_expr(*node.left);
      visit_expr(*node.right);
      return;
    }
    case ExprKind::UnaryOp:
      visit_expr(*as<UnaryOp>(expr).operand);
      return;
    case ExprKind::Lambda:
      // A lambda opens no scope, and its parameters and defaults are not walked.
      visit_expr(*as<Lambda>(expr).body);
      return;
    case ExprKind::IfExp: {
      const auto& node = as<IfExp>(expr);
      visit_expr(*node.test);
      visit_expr(*node.body);
      visit_expr(*node.orelse);
      return;
    }
    case ExprKind::Dict: {
      const auto& node = as<Dict>(expr);
      for (const Expr* key : node.keys) visit_optional(key);
      visit_exprs(node.values);
      return;
    }
    case ExprKind::Set:
      visit_exprs(as<Set>(expr).elts);
      return;
    case ExprKind::List:
      visit_exprs(as<ListExpr>(expr).elts);
      return;
    case ExprKind::Tuple:
      visit_exprs(as<Tuple>(expr).elts);
      return;
    case ExprKind::ListComp:
    case ExprKind::SetComp:
    case ExprKind::GeneratorExp:
      // Comprehensions open no scope and their generators are not walked.
      visit_expr(*as<ListComp>(expr).elt);
      return;
    case ExprKind::DictComp: {
      const auto& node = as<DictComp>(expr);
      visit_expr(*node.key);
      visit_expr(*node.value);
      return;
    }
    case ExprKind::Await:
      visit_expr(*as<Await>(expr).value);
      return;
    case ExprKind::Yield:
      visit_optional(as<Yield>(expr).value);
      return;
    case ExprKind::YieldFrom:
      visit_expr(*as<YieldFrom>(expr).value);
      return;
    case ExprKind::Starred:
      visit_expr(*as<Starred>(expr).value);
      return;
    case ExprKind::Attribute:
      visit_expr(*as<Attribute>(expr).value);
      return;
    case ExprKind::Compare: {
      const auto& node = as<Compare>(expr);
      visit_expr(*node.left);
      visit_exprs(node.comparators);
      return;
    }
    case ExprKind::FormattedValue: {
      const auto& node = as<FormattedValue>(expr);
      visit_expr(*node.value);
      visit_optional(node.format_spec);
      return;
    }
    case ExprKind::JoinedStr:
      visit_exprs(as<JoinedStr>(expr).values);
      return;
    case ExprKind::Subscript: {
      const auto& node = as<Subscript>(expr);
      visit_expr(*node.value);
      visit_expr(*node.slice);
      return;
    }
    case ExprKind::Slice: {
      const auto& node = as<Slice>(expr);
      visit_optional(node.lower);
      visit_optional(node.upper);
      visit_optional(node.step);
      return;
    }
    case ExprKind::Constant:
    case ExprKind::Name:
      return;
  }
}

}  // namespace

Bindings build_bindings(const ast::Module& module) {
  Bindings model;
  model.scopes.emplace_back();  // the module scope, index 0, without a parent
  Builder builder(model);
  builder.visit_body(module.body);
  return model;
}

std::optional<FunctionSignature> Bindings::resolve_function(const ast::Call& call) const {
  const auto* name = ast::dyn_as<ast::Name>(call.func);
  if (name == nullptr) return std::nullopt;
  const auto entry = call_scopes.find(call.range.start);
  if (entry == call_scopes.end()) return std::nullopt;
  std::optional<uint32_t> scope = entry->second;
  while (scope) {
    const Scope& s = scopes[*scope];
    // A definition wins over any other binding of the same name in the same scope.
    if (const auto fn = s.functions.find(name->id); fn != s.functions.end()) return fn->second;
    if (s.names.contains(name->id)) return std::nullopt;
    scope = s.parent;
  }
  return std::nullopt;
}

bool Bindings::is_builtin_call(const ast::Call& call, std::string_view builtin) const {
  if (const auto* attribute = ast::dyn_as<ast::Attribute>(call.func)) {
    // `builtins.len(...)`: whether `builtins` is itself rebound is not examined.
    const auto* object = ast::dyn_as<ast::Name>(attribute->value);
    return attribute->attr == builtin && object != nullptr && object->id == "builtins";
  }
  const auto* name = ast::dyn_as<ast::Name>(call.func);
  if (name == nullptr || name->id != builtin) return false;
  const auto entry = call_scopes.find(call.range.start);
  // A call the walk never reached (a default, a `with` item, a `case`) has no scope to
  // examine, so its name alone decides.
  if (entry == call_scopes.end()) return true;
  std::optional<uint32_t> scope = entry->second;
  while (scope) {
    const Scope& s = scopes[*scope];
    if (s.names.contains(builtin)) return false;
    scope = s.parent;
  }
  return true;
}

}  // namespace tarn
