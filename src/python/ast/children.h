// The children of every kind of node, in one place, in the order of the text. Walks
// with no order or shortcut of their own are written on it (the nested-function search
// the checker offers rules, the binding builder's walk of expressions, the parser tests'
// `contains` check); the walks that keep a switch of their own are tested against it:
// the checker's (hot, and it needs to know which field a child is: annotations are
// types), the binding builder's statements (each binding kind has its own case) and the
// dump (CPython's field order and names). A kind or field added here makes the compiler
// and those tests point at everything else.
//
// `for_each_child(node, visit)` calls `visit(child)` for each present child of `node`,
// with `child` a const reference to one of Stmt, Expr, Pattern, TypeParam, Arguments, Arg,
// Keyword, Alias, WithItem, Comprehension, ExceptHandler or MatchCase: a generic lambda
// or a set of overloads takes them. Absent optional children (a missing return
// annotation, the key of a `**mapping` dict item) are not passed; names, operators and
// constant values are not children. A Module's children are its statements.
//
// Order is that of the text: decorators before the `def`, a dict's keys and values in
// turn, `body if test else orelse`, a call's positional and keyword arguments as written.
// Each node's children start at increasing offsets, except an f-string's pieces, which
// are in the order of the string but carry CPython's ranges (the text `x=` of `{x=}`
// starts inside the field it comes before).
#pragma once

#include "python/ast/ast.h"

// Every switch below lists every kind and has no default, so that a kind added to
// node_kind.def stops the build here until its children are written down.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"

namespace tarn::ast {

namespace children_detail {

template <typename T, typename Visit>
inline void each(List<T> list, Visit& visit) {
  for (const T* node : list) visit(*node);
}

template <typename T, typename Visit>
inline void optional(const T* node, Visit& visit) {
  if (node != nullptr) visit(*node);
}

// Positional and keyword arguments of a call or a class, as written: they may interleave
// (`f(a, k=1, *rest)`, `class C(metaclass=M, *bases)`), each list is in the order of the
// text and no two of them start at the same offset.
template <typename Visit>
inline void arguments_as_written(List<Expr> args, List<Keyword> keywords, Visit& visit) {
  size_t a = 0;
  size_t k = 0;
  while (a < args.size() || k < keywords.size()) {
    if (k == keywords.size() || (a < args.size() && args[a]->range.start < keywords[k]->range.start)) {
      visit(*args[a++]);
    } else {
      visit(*keywords[k++]);
    }
  }
}

}  // namespace children_detail

template <typename Visit>
void for_each_child(const Module& module, Visit&& visit) {
  children_detail::each(module.body, visit);
}

template <typename Visit>
void for_each_child(const Stmt& stmt, Visit&& visit) {
  using namespace children_detail;
  switch (stmt.kind) {
    case StmtKind::FunctionDef:
    case StmtKind::AsyncFunctionDef: {
      const auto& node = as<FunctionDef>(stmt);
      each(node.decorator_list, visit);
      each(node.type_params, visit);
      visit(*node.args);
      optional(node.returns, visit);
      each(node.body, visit);
      return;
    }
    case StmtKind::ClassDef: {
      const auto& node = as<ClassDef>(stmt);
      each(node.decorator_list, visit);
      each(node.type_params, visit);
      arguments_as_written(node.bases, node.keywords, visit);
      each(node.body, visit);
      return;
    }
    case StmtKind::Return: optional(as<Return>(stmt).value, visit); return;
    case StmtKind::Delete: each(as<Delete>(stmt).targets, visit); return;
    case StmtKind::Assign: {
      const auto& node = as<Assign>(stmt);
      each(node.targets, visit);
      visit(*node.value);
      return;
    }
    case StmtKind::TypeAlias: {
      const auto& node = as<TypeAlias>(stmt);
      visit(*node.name);
      each(node.type_params, visit);
      visit(*node.value);
      return;
    }
    case StmtKind::AugAssign: {
      const auto& node = as<AugAssign>(stmt);
      visit(*node.target);
      visit(*node.value);
      return;
    }
    case StmtKind::AnnAssign: {
      const auto& node = as<AnnAssign>(stmt);
      visit(*node.target);
      visit(*node.annotation);
      optional(node.value, visit);
      return;
    }
    case StmtKind::For:
    case StmtKind::AsyncFor: {
      const auto& node = as<For>(stmt);
      visit(*node.target);
      visit(*node.iter);
      each(node.body, visit);
      each(node.orelse, visit);
      return;
    }
    case StmtKind::While: {
      const auto& node = as<While>(stmt);
      visit(*node.test);
      each(node.body, visit);
      each(node.orelse, visit);
      return;
    }
    case StmtKind::If: {
      const auto& node = as<If>(stmt);
      visit(*node.test);
      each(node.body, visit);
      each(node.orelse, visit);
      return;
    }
    case StmtKind::With:
    case StmtKind::AsyncWith: {
      const auto& node = as<With>(stmt);
      each(node.items, visit);
      each(node.body, visit);
      return;
    }
    case StmtKind::Match: {
      const auto& node = as<Match>(stmt);
      visit(*node.subject);
      each(node.cases, visit);
      return;
    }
    case StmtKind::Raise: {
      const auto& node = as<Raise>(stmt);
      optional(node.exc, visit);
      optional(node.cause, visit);
      return;
    }
    case StmtKind::Try:
    case StmtKind::TryStar: {
      const auto& node = as<Try>(stmt);
      each(node.body, visit);
      each(node.handlers, visit);
      each(node.orelse, visit);
      each(node.finalbody, visit);
      return;
    }
    case StmtKind::Assert: {
      const auto& node = as<Assert>(stmt);
      visit(*node.test);
      optional(node.msg, visit);
      return;
    }
    case StmtKind::Import: each(as<Import>(stmt).names, visit); return;
    case StmtKind::ImportFrom: each(as<ImportFrom>(stmt).names, visit); return;
    case StmtKind::Expr: visit(*as<ExprStmt>(stmt).value); return;
    case StmtKind::Global:
    case StmtKind::Nonlocal:
    case StmtKind::Pass:
    case StmtKind::Break:
    case StmtKind::Continue: return;
  }
}

template <typename Visit>
void for_each_child(const Expr& expr, Visit&& visit) {
  using namespace children_detail;
  switch (expr.kind) {
    case ExprKind::BoolOp: each(as<BoolOp>(expr).values, visit); return;
    case ExprKind::NamedExpr: {
      const auto& node = as<NamedExpr>(expr);
      visit(*node.target);
      visit(*node.value);
      return;
    }
    case ExprKind::BinOp: {
      const auto& node = as<BinOp>(expr);
      visit(*node.left);
      visit(*node.right);
      return;
    }
    case ExprKind::UnaryOp: visit(*as<UnaryOp>(expr).operand); return;
    case ExprKind::Lambda: {
      const auto& node = as<Lambda>(expr);
      visit(*node.args);
      visit(*node.body);
      return;
    }
    case ExprKind::IfExp: {
      const auto& node = as<IfExp>(expr);
      visit(*node.body);
      visit(*node.test);
      visit(*node.orelse);
      return;
    }
    case ExprKind::Dict: {
      const auto& node = as<Dict>(expr);
      for (size_t i = 0; i < node.values.size(); ++i) {
        optional(node.keys[i], visit);
        visit(*node.values[i]);
      }
      return;
    }
    case ExprKind::Set: each(as<Set>(expr).elts, visit); return;
    case ExprKind::ListComp:
    case ExprKind::SetComp:
    case ExprKind::GeneratorExp: {
      const auto& node = as<ListComp>(expr);
      visit(*node.elt);
      each(node.generators, visit);
      return;
    }
    case ExprKind::DictComp: {
      const auto& node = as<DictComp>(expr);
      visit(*node.key);
      visit(*node.value);
      each(node.generators, visit);
      return;
    }
    case ExprKind::Await: visit(*as<Await>(expr).value); return;
    case ExprKind::Yield: optional(as<Yield>(expr).value, visit); return;
    case ExprKind::YieldFrom: visit(*as<YieldFrom>(expr).value); return;
    case ExprKind::Compare: {
      const auto& node = as<Compare>(expr);
      visit(*node.left);
      each(node.comparators, visit);
      return;
    }
    case ExprKind::Call: {
      const auto& node = as<Call>(expr);
      visit(*node.func);
      arguments_as_written(node.args, node.keywords(), visit);
      return;
    }
    case ExprKind::FormattedValue: {
      const auto& node = as<FormattedValue>(expr);
      visit(*node.value);
      optional(node.format_spec, visit);
      return;
    }
    case ExprKind::JoinedStr: each(as<JoinedStr>(expr).values, visit); return;
    case ExprKind::Attribute: visit(*as<Attribute>(expr).value); return;
    case ExprKind::Subscript: {
      const auto& node = as<Subscript>(expr);
      visit(*node.value);
      visit(*node.slice);
      return;
    }
    case ExprKind::Starred: visit(*as<Starred>(expr).value); return;
    case ExprKind::List: each(as<ListExpr>(expr).elts, visit); return;
    case ExprKind::Tuple: each(as<Tuple>(expr).elts, visit); return;
    case ExprKind::Slice: {
      const auto& node = as<Slice>(expr);
      optional(node.lower, visit);
      optional(node.upper, visit);
      optional(node.step, visit);
      return;
    }
    case ExprKind::Constant:
    case ExprKind::Name: return;
  }
}

template <typename Visit>
void for_each_child(const Pattern& pattern, Visit&& visit) {
  using namespace children_detail;
  switch (pattern.kind) {
    case PatternKind::MatchValue: visit(*as<MatchValue>(pattern).value); return;
    case PatternKind::MatchSequence: each(as<MatchSequence>(pattern).patterns, visit); return;
    case PatternKind::MatchMapping: {
      const auto& node = as<MatchMapping>(pattern);
      for (size_t i = 0; i < node.keys.size(); ++i) {
        visit(*node.keys[i]);
        visit(*node.patterns[i]);
      }
      return;
    }
    case PatternKind::MatchClass: {
      const auto& node = as<MatchClass>(pattern);
      visit(*node.cls);
      each(node.patterns, visit);
      each(node.kwd_patterns, visit);
      return;
    }
    case PatternKind::MatchAs: optional(as<MatchAs>(pattern).pattern, visit); return;
    case PatternKind::MatchOr: each(as<MatchOr>(pattern).patterns, visit); return;
    case PatternKind::MatchSingleton:
    case PatternKind::MatchStar: return;
  }
}

template <typename Visit>
void for_each_child(const TypeParam& param, Visit&& visit) {
  switch (param.kind) {
    case TypeParamKind::TypeVar: children_detail::optional(as<TypeVar>(param).bound, visit); return;
    case TypeParamKind::ParamSpec:
    case TypeParamKind::TypeVarTuple: return;
  }
}

template <typename Visit>
void for_each_child(const Arguments& args, Visit&& visit) {
  using namespace children_detail;
  each(args.posonlyargs, visit);
  each(args.args, visit);
  optional(args.vararg, visit);
  each(args.kwonlyargs, visit);
  optional(args.kwarg, visit);
}

template <typename Visit>
void for_each_child(const Arg& arg, Visit&& visit) {
  children_detail::optional(arg.annotation, visit);
  children_detail::optional(arg.default_value, visit);
}

template <typename Visit>
void for_each_child(const Keyword& keyword, Visit&& visit) {
  visit(*keyword.value);
}

template <typename Visit>
void for_each_child(const Alias&, Visit&&) {}

template <typename Visit>
void for_each_child(const WithItem& item, Visit&& visit) {
  visit(*item.context_expr);
  children_detail::optional(item.optional_vars, visit);
}

template <typename Visit>
void for_each_child(const Comprehension& generator, Visit&& visit) {
  visit(*generator.target);
  visit(*generator.iter);
  children_detail::each(generator.ifs, visit);
}

template <typename Visit>
void for_each_child(const ExceptHandler& handler, Visit&& visit) {
  children_detail::optional(handler.type, visit);
  children_detail::each(handler.body, visit);
}

template <typename Visit>
void for_each_child(const MatchCase& match_case, Visit&& visit) {
  visit(*match_case.pattern);
  children_detail::optional(match_case.guard, visit);
  children_detail::each(match_case.body, visit);
}

}  // namespace tarn::ast

#pragma GCC diagnostic pop
