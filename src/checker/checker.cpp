// The walk: depth-first, pre-order, in a fixed child order; hooks run at a node before
// its children. Children left out here (keyword arguments, class keywords, comprehension
// generators) never reach any rule. It keeps a switch of its own rather than walk on the
// child protocol (python/ast/children.h), which does not say which field a child is and,
// for expressions, cost 0.17% more of the whole check even forced inline (callgrind,
// 2026-12-17); tests/walks holds what it enters against what the protocol reaches.
#include "checker/checker.h"

#include "python/ast/children.h"
#include "rules/rules.h"

namespace tarn {

using namespace ast;

// The walk over one module, in one of the two modes: the checker's context with the
// visits that read the tree. Only `check_module` makes one.
template <Walk W>
class Walker final : public Checker {
 public:
  using Checker::Checker;

  void visit_module(const Module& module) {
    for (const Stmt* stmt : module.body) visit_stmt(*stmt);
  }

 private:
  void visit_stmt(const Stmt& stmt);
  void visit_body(List<Stmt> body);
  // Kept out of line: inlined into visit_stmt, as the compiler takes it in a template, it
  // gave every statement's visit a larger frame (0.03% of the check).
  [[gnu::noinline]] void visit_function(const FunctionDef& node);
  // Whether `expr` may be passed over unread: in the skipping walk, when it holds none of
  // the nodes that an enabled rule hooks, since its visit would report nothing. The hooks
  // that only change a counter (type annotations, test-case tables) matter only to the
  // displays below them, which keep it visited.
  bool passes_over(const Expr& expr) const {
    if constexpr (W == Walk::Everything) return false;
    return (expr.contains & hooked_) == 0;
  }
  void visit_expr(const Expr& expr) {
    if (passes_over(expr)) return;
    if (!settle_leaf(expr)) visit_compound(&expr);
  }
  // Names are about a third of all expressions and have only the binding test, so they
  // cost no call. Inline at every site, so that each site's branch learns what its
  // children mostly are.
  bool settle_leaf(const Expr& expr) {
    if (expr.kind != ExprKind::Name) return false;
    TARN_WALK_ENTERED(expr);
    const auto& name = as<Name>(expr);
    if (name.ctx == ExprContext::Store) dispatch_in_expression<RuleHook::Binding>(name.id, name.range);
    return true;
  }
  // A callee: attribute chains, which have no hooks, are followed in a loop.
  void visit_callee(const Expr* expr) {
    while (expr->kind == ExprKind::Attribute) {
      TARN_WALK_ENTERED(*expr);
      expr = as<Attribute>(*expr).value;
    }
    visit_expr(*expr);
  }
  // The display hooks: only outside types and test-case tables, and only when a rule
  // called there is on at all.
  bool display_hooks_on() const { return type_depth_ == 0 && parametrize_depth_ == 0 && display_hooks_on_; }
  // Calls the checks of the rule table that are called at `H` and report an enabled rule,
  // in table order.
  template <RuleHook H, typename... Args>
  void dispatch(const Args&... args) const;
  // The same at a node inside an expression, which the skipping walk reaches only through
  // subtrees holding the hook's `subtree_bits`.
  template <RuleHook H, typename... Args>
  void dispatch_in_expression(const Args&... args) const {
    static_assert(subtree_bits(H) != 0,
                  "a hook reached inside expressions needs `ast::contains` bits in subtree_bits, "
                  "or the skipping walk passes over its nodes");
    dispatch<H>(args...);
  }
  void visit_compound(const Expr* expr);
  void visit_exprs(List<Expr> exprs);
  void visit_optional(const Expr* expr);
  void visit_type(const Expr* expr);
  void visit_arguments(const Arguments& args);
  void visit_arg(const Arg& arg);
  void visit_handler(const ExceptHandler& handler);
  void visit_pattern(const Pattern& pattern);
  void visit_patterns(List<Pattern> patterns);
  void visit_type_params(List<TypeParam> params);
  void check_restricted(std::string_view name, TextRange at);
};

void check_module(const Module& module, const Bindings& bindings, const Locator& locator,
                  const SuppressionIndex& index, std::string_view path, const Settings& settings,
                  std::vector<Diagnostic>& diagnostics, FixSource* fixes, Walk walk) {
  if (walk == Walk::Everything) {
    Walker<Walk::Everything>(bindings, diagnostics, locator, index, path, settings, fixes)
        .visit_module(module);
    return;
  }
  Walker<Walk::Skipping>(bindings, diagnostics, locator, index, path, settings, fixes).visit_module(module);
}

namespace {

// `param(...)`, `parametrize(...)`, `mark.parametrize(...)`, `cases.param(...)`: whatever
// object the attribute is taken from. Test-case tables are ordered by meaning, not value.
// Forced inline: called from both walks, it went out of line, a call at every Call node
// (0.1% of the check).
[[gnu::always_inline]] inline bool is_parametrize_call(const Call& call) {
  std::string_view name;
  if (const auto* callee = dyn_as<Name>(call.func)) {
    name = callee->id;
  } else if (const auto* attribute = dyn_as<Attribute>(call.func)) {
    name = attribute->attr;
  } else {
    return false;
  }
  return name == "param" || name == "parametrize";
}

}  // namespace

// Expanded from the rule table: each check called at `H` is one test of a constant set
// against the enabled rules, and the checks of other hooks vanish.
template <Walk W>
template <RuleHook H, typename... Args>
inline void Walker<W>::dispatch(const Args&... args) const {
#define TARN_CHECK(Name, function, hook)                                \
  if constexpr (RuleHook::hook == H) {                                  \
    constexpr RuleSet reported = rules_of(Check::Name);                 \
    if (enabled_.intersects(reported)) rules::function(*this, args...); \
  }
#include "rules/rule_table.def"
}

namespace {

// Statements hold statements directly or through handlers and cases, never through
// expressions.
struct FunctionsWithin {
  std::vector<TextRange>& ranges;

  void operator()(const Stmt& stmt) {
    if (FunctionDef::matches(stmt.kind)) {
      ranges.push_back(stmt.range);
    } else {
      for_each_child(stmt, *this);
    }
  }
  void operator()(const ExceptHandler& handler) { for_each_child(handler, *this); }
  void operator()(const MatchCase& match_case) { for_each_child(match_case, *this); }
  template <typename Other>
  void operator()(const Other&) {}
};

}  // namespace

std::vector<TextRange> Checker::functions_within(List<Stmt> body) {
  std::vector<TextRange> ranges;
  FunctionsWithin collect{ranges};
  for (const Stmt* stmt : body) collect(*stmt);
  return ranges;
}

template <Walk W>
void Walker<W>::check_restricted(std::string_view name, TextRange at) {
  dispatch<RuleHook::Binding>(name, at);
}

template <Walk W>
void Walker<W>::visit_body(List<Stmt> body) {
  for (const Stmt* stmt : body) visit_stmt(*stmt);
}

// Forced inline: a call per list of children, past the compiler's budget in the large
// visits, cost 0.5% of the check's instructions.
template <Walk W>
[[gnu::always_inline]] inline void Walker<W>::visit_exprs(List<Expr> exprs) {
  for (const Expr* expr : exprs) visit_expr(*expr);
}

template <Walk W>
void Walker<W>::visit_optional(const Expr* expr) {
  if (expr != nullptr) visit_expr(*expr);
}

// Annotations, return types, type-alias values and exception types: no ordering checks
// inside (`Literal['b', 'a']` spells a type, not data).
template <Walk W>
void Walker<W>::visit_type(const Expr* expr) {
  if (expr == nullptr) return;
  DepthGuard in_type(type_depth_);
  visit_expr(*expr);
}

template <Walk W>
void Walker<W>::visit_function(const FunctionDef& node) {
  dispatch<RuleHook::FunctionDef>(node);
  visit_arguments(*node.args);
  visit_body(node.body);
  visit_exprs(node.decorator_list);
  visit_type(node.returns);
  visit_type_params(node.type_params);
}

// Each parameter is followed by its own default, and `*args` comes after the keyword-only
// parameters, so findings follow the order a reader meets the names in most signatures.
template <Walk W>
void Walker<W>::visit_arguments(const Arguments& args) {
  TARN_WALK_ENTERED(args);
  for (const Arg* arg : args.posonlyargs) {
    visit_arg(*arg);
    visit_optional(arg->default_value);
  }
  for (const Arg* arg : args.args) {
    visit_arg(*arg);
    visit_optional(arg->default_value);
  }
  for (const Arg* arg : args.kwonlyargs) {
    visit_arg(*arg);
    visit_optional(arg->default_value);
  }
  if (args.vararg != nullptr) visit_arg(*args.vararg);
  if (args.kwarg != nullptr) visit_arg(*args.kwarg);
}

template <Walk W>
void Walker<W>::visit_arg(const Arg& arg) {
  TARN_WALK_ENTERED(arg);
  check_restricted(arg.arg, arg.range);
  visit_type(arg.annotation);
}

template <Walk W>
void Walker<W>::visit_handler(const ExceptHandler& handler) {
  TARN_WALK_ENTERED(handler);
  if (handler.name) check_restricted(*handler.name, handler.range);
  visit_type(handler.type);
  visit_body(handler.body);
}

template <Walk W>
void Walker<W>::visit_type_params(List<TypeParam> params) {
  for (const TypeParam* param : params) {
    TARN_WALK_ENTERED(*param);
    switch (param->kind) {
      case TypeParamKind::TypeVar:
        // A bound is a type too, but ordering checks stay on there.
        visit_optional(as<TypeVar>(*param).bound);
        break;
      case TypeParamKind::ParamSpec:
      case TypeParamKind::TypeVarTuple: break;
    }
  }
}

template <Walk W>
void Walker<W>::visit_stmt(const Stmt& stmt) {
  TARN_WALK_ENTERED(stmt);
  switch (stmt.kind) {
    case StmtKind::FunctionDef:
    case StmtKind::AsyncFunctionDef: visit_function(as<FunctionDef>(stmt)); return;
    case StmtKind::ClassDef: {
      const auto& node = as<ClassDef>(stmt);
      dispatch<RuleHook::ClassDef>(node);
      visit_exprs(node.bases);
      visit_body(node.body);
      visit_exprs(node.decorator_list);
      visit_type_params(node.type_params);
      return;  // class keywords (metaclass=...) are never linted
    }
    case StmtKind::Return: visit_optional(as<Return>(stmt).value); return;
    case StmtKind::Delete: visit_exprs(as<Delete>(stmt).targets); return;
    case StmtKind::Assign: {
      const auto& node = as<Assign>(stmt);
      visit_exprs(node.targets);
      visit_expr(*node.value);
      return;
    }
    case StmtKind::TypeAlias: {
      const auto& node = as<TypeAlias>(stmt);
      visit_expr(*node.name);
      visit_type_params(node.type_params);
      visit_type(node.value);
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
      visit_expr(*node.target);
      visit_type(node.annotation);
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
    case StmtKind::AsyncWith: {
      const auto& node = as<With>(stmt);
      for (const WithItem* item : node.items) {
        TARN_WALK_ENTERED(*item);
        visit_expr(*item->context_expr);
        visit_optional(item->optional_vars);
      }
      visit_body(node.body);
      return;
    }
    case StmtKind::Match: {
      const auto& node = as<Match>(stmt);
      visit_expr(*node.subject);
      for (const MatchCase* match_case : node.cases) {
        TARN_WALK_ENTERED(*match_case);
        visit_pattern(*match_case->pattern);
        visit_optional(match_case->guard);
        visit_body(match_case->body);
      }
      return;
    }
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
      for (const ExceptHandler* handler : node.handlers) visit_handler(*handler);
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
      for (const Alias* alias : as<Import>(stmt).names) {
        TARN_WALK_ENTERED(*alias);
        check_restricted(alias_binding(*alias), alias->range);
      }
      return;
    case StmtKind::ImportFrom:
      // `*` is passed like any other name: a project may restrict it.
      for (const Alias* alias : as<ImportFrom>(stmt).names) {
        TARN_WALK_ENTERED(*alias);
        check_restricted(alias_binding(*alias), alias->range);
      }
      return;
    case StmtKind::Expr: visit_expr(*as<ExprStmt>(stmt).value); return;
    case StmtKind::Global:
    case StmtKind::Nonlocal:
    case StmtKind::Pass:
    case StmtKind::Break:
    case StmtKind::Continue: return;
  }
}

template <Walk W>
void Walker<W>::visit_compound(const Expr* expr) {
  // Pre-order: a node's hooks, then its children in order. The last child of a node is
  // taken by the loop instead of a call when nothing remains to be done after it (no
  // counter to lower), which is the same order without the frames.
  for (;;) {
    TARN_WALK_ENTERED(*expr);
    switch (expr->kind) {
      case ExprKind::BoolOp: {
        const List<Expr> values = as<BoolOp>(*expr).values;
        if (values.empty()) return;
        for (size_t i = 0; i + 1 < values.size(); ++i) visit_expr(*values[i]);
        expr = values.back();
        break;
      }
      case ExprKind::NamedExpr: {
        const auto& node = as<NamedExpr>(*expr);
        visit_expr(*node.target);
        expr = node.value;
        break;
      }
      case ExprKind::BinOp: {
        const auto& node = as<BinOp>(*expr);
        visit_expr(*node.left);
        expr = node.right;
        break;
      }
      case ExprKind::UnaryOp: expr = as<UnaryOp>(*expr).operand; break;
      case ExprKind::Lambda: {
        const auto& node = as<Lambda>(*expr);
        visit_arguments(*node.args);
        expr = node.body;
        break;
      }
      case ExprKind::IfExp: {
        const auto& node = as<IfExp>(*expr);
        visit_expr(*node.test);
        visit_expr(*node.body);
        expr = node.orelse;
        break;
      }
      case ExprKind::Dict: {
        const auto& node = as<Dict>(*expr);
        if (display_hooks_on()) {
          bool all_keys = true;
          for (const Expr* key : node.keys) all_keys = all_keys && key != nullptr;
          // A `**mapping` entry makes the order of the written keys meaningless.
          if (all_keys) dispatch_in_expression<RuleHook::Display>(node, node.keys);
        }
        for (const Expr* key : node.keys) visit_optional(key);
        visit_exprs(node.values);
        return;
      }
      case ExprKind::Set: {
        const auto& node = as<Set>(*expr);
        if (display_hooks_on()) dispatch_in_expression<RuleHook::Display>(node, node.elts);
        visit_exprs(node.elts);
        return;
      }
      case ExprKind::List: {
        const auto& node = as<ListExpr>(*expr);
        if (display_hooks_on()) dispatch_in_expression<RuleHook::Display>(node, node.elts);
        visit_exprs(node.elts);
        return;
      }
      case ExprKind::Tuple: {
        const auto& node = as<Tuple>(*expr);
        if (display_hooks_on()) dispatch_in_expression<RuleHook::Display>(node, node.elts);
        visit_exprs(node.elts);
        return;
      }
      case ExprKind::ListComp:
      case ExprKind::SetComp:
      case ExprKind::GeneratorExp:
        expr = as<ListComp>(*expr).elt;
        break;  // generators (targets, iterables, conditions) are never visited
      case ExprKind::DictComp: {
        const auto& node = as<DictComp>(*expr);
        visit_expr(*node.key);
        expr = node.value;
        break;
      }
      case ExprKind::Await: expr = as<Await>(*expr).value; break;
      case ExprKind::Yield:
        expr = as<Yield>(*expr).value;
        if (expr == nullptr) return;
        break;
      case ExprKind::YieldFrom: expr = as<YieldFrom>(*expr).value; break;
      case ExprKind::Starred: expr = as<Starred>(*expr).value; break;
      case ExprKind::Compare: {
        const auto& node = as<Compare>(*expr);
        visit_expr(*node.left);
        visit_exprs(node.comparators);
        return;
      }
      case ExprKind::Call: {
        const auto& node = as<Call>(*expr);
        dispatch_in_expression<RuleHook::Call>(node);
        if (node.args.size() >= 2) dispatch_in_expression<RuleHook::CallWithArguments>(node);
        if (is_parametrize_call(node)) {
          DepthGuard in_parametrize(parametrize_depth_);
          visit_callee(node.func);
          visit_exprs(node.args);
          return;
        }
        visit_callee(node.func);
        // Keyword values are never visited.
        if (node.args.empty()) return;
        for (size_t i = 0; i + 1 < node.args.size(); ++i) visit_expr(*node.args[i]);
        expr = node.args.back();
        break;
      }
      case ExprKind::FormattedValue: {
        const auto& node = as<FormattedValue>(*expr);
        visit_expr(*node.value);
        expr = node.format_spec;
        if (expr == nullptr) return;
        break;
      }
      case ExprKind::JoinedStr: visit_exprs(as<JoinedStr>(*expr).values); return;
      case ExprKind::Attribute: expr = as<Attribute>(*expr).value; break;
      case ExprKind::Subscript: {
        const auto& node = as<Subscript>(*expr);
        visit_expr(*node.value);
        expr = node.slice;
        break;
      }
      case ExprKind::Slice: {
        const auto& node = as<Slice>(*expr);
        visit_optional(node.lower);
        visit_optional(node.upper);
        expr = node.step;
        if (expr == nullptr) return;
        break;
      }
      case ExprKind::Constant: return;
      case ExprKind::Name: {
        const auto& node = as<Name>(*expr);
        if (node.ctx == ExprContext::Store) dispatch_in_expression<RuleHook::Binding>(node.id, node.range);
        return;
      }
    }
    if (passes_over(*expr) || settle_leaf(*expr)) return;
  }
}

template <Walk W>
void Walker<W>::visit_patterns(List<Pattern> patterns) {
  for (const Pattern* pattern : patterns) visit_pattern(*pattern);
}

template <Walk W>
void Walker<W>::visit_pattern(const Pattern& pattern) {
  TARN_WALK_ENTERED(pattern);
  switch (pattern.kind) {
    case PatternKind::MatchValue: visit_expr(*as<MatchValue>(pattern).value); return;
    case PatternKind::MatchSingleton: return;
    case PatternKind::MatchSequence: visit_patterns(as<MatchSequence>(pattern).patterns); return;
    case PatternKind::MatchMapping: {
      const auto& node = as<MatchMapping>(pattern);
      if (node.rest) check_restricted(*node.rest, node.range);
      visit_exprs(node.keys);
      visit_patterns(node.patterns);
      return;
    }
    case PatternKind::MatchClass: {
      const auto& node = as<MatchClass>(pattern);
      visit_expr(*node.cls);
      visit_patterns(node.patterns);
      visit_patterns(node.kwd_patterns);  // the attribute names bind nothing
      return;
    }
    case PatternKind::MatchStar: {
      const auto& node = as<MatchStar>(pattern);
      if (node.name) check_restricted(*node.name, node.range);
      return;
    }
    case PatternKind::MatchAs: {
      const auto& node = as<MatchAs>(pattern);
      if (node.name) check_restricted(*node.name, node.range);
      if (node.pattern != nullptr) visit_pattern(*node.pattern);
      return;
    }
    case PatternKind::MatchOr: visit_patterns(as<MatchOr>(pattern).patterns); return;
  }
}

}  // namespace tarn
