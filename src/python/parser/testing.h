// Helpers shared by the parser's tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "python/ast/ast.h"

namespace tarn::python::test_support {

// `piece` written `n` times: long chains and deep nestings for the depth tests.
inline std::string repeat(std::string_view piece, size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// The first expression node whose `contains` differs from its own kind's bit and its
// children's bits, all recomputed from the leaves up; its kind and start offset. None
// when every node of the module holds the right bits.
class ContainsCheck {
 public:
  std::optional<std::string> run(const ast::Module& module) {
    body(module.body);
    return mismatch_;
  }

 private:
  uint8_t expr(const ast::Expr* e) {
    using namespace ast;
    if (e == nullptr) return 0;
    uint8_t bits = 0;
    switch (e->kind) {
      case ExprKind::BoolOp: bits = exprs(as<BoolOp>(*e).values); break;
      case ExprKind::NamedExpr: bits = expr(as<NamedExpr>(*e).target) | expr(as<NamedExpr>(*e).value); break;
      case ExprKind::BinOp: bits = expr(as<BinOp>(*e).left) | expr(as<BinOp>(*e).right); break;
      case ExprKind::UnaryOp: bits = expr(as<UnaryOp>(*e).operand); break;
      case ExprKind::Lambda: bits = contains::Lambda | arguments(*as<Lambda>(*e).args) | expr(as<Lambda>(*e).body); break;
      case ExprKind::IfExp: {
        const auto& n = as<IfExp>(*e);
        bits = expr(n.test) | expr(n.body) | expr(n.orelse);
        break;
      }
      case ExprKind::Dict: bits = contains::Display | exprs(as<Dict>(*e).keys) | exprs(as<Dict>(*e).values); break;
      case ExprKind::Set: bits = contains::Display | exprs(as<Set>(*e).elts); break;
      case ExprKind::ListComp:
      case ExprKind::SetComp:
      case ExprKind::GeneratorExp: bits = expr(as<ListComp>(*e).elt) | generators(as<ListComp>(*e).generators); break;
      case ExprKind::DictComp: {
        const auto& n = as<DictComp>(*e);
        bits = expr(n.key) | expr(n.value) | generators(n.generators);
        break;
      }
      case ExprKind::Await: bits = expr(as<Await>(*e).value); break;
      case ExprKind::Yield: bits = expr(as<Yield>(*e).value); break;
      case ExprKind::YieldFrom: bits = expr(as<YieldFrom>(*e).value); break;
      case ExprKind::Compare: bits = expr(as<Compare>(*e).left) | exprs(as<Compare>(*e).comparators); break;
      case ExprKind::Call: {
        const auto& n = as<Call>(*e);
        bits = contains::Call | (n.args.size() >= 2 ? contains::MultiPositionalCall : 0) | expr(n.func) |
               exprs(n.args);
        for (const Keyword* k : n.keywords()) bits |= expr(k->value);
        break;
      }
      case ExprKind::FormattedValue: bits = expr(as<FormattedValue>(*e).value) | expr(as<FormattedValue>(*e).format_spec); break;
      case ExprKind::JoinedStr: bits = exprs(as<JoinedStr>(*e).values); break;
      case ExprKind::Constant: break;
      case ExprKind::Attribute: bits = expr(as<Attribute>(*e).value); break;
      case ExprKind::Subscript: bits = expr(as<Subscript>(*e).value) | expr(as<Subscript>(*e).slice); break;
      case ExprKind::Starred: bits = expr(as<Starred>(*e).value); break;
      case ExprKind::Name: bits = as<Name>(*e).ctx == ExprContext::Store ? contains::StoreName : 0; break;
      case ExprKind::List: bits = contains::Display | exprs(as<ListExpr>(*e).elts); break;
      case ExprKind::Tuple: bits = contains::Display | exprs(as<Tuple>(*e).elts); break;
      case ExprKind::Slice: {
        const auto& n = as<Slice>(*e);
        bits = expr(n.lower) | expr(n.upper) | expr(n.step);
        break;
      }
    }
    if (bits != e->contains && !mismatch_) {
      mismatch_ = std::string(kind_name(e->kind)) + " at " + std::to_string(e->range.start) + ": holds " +
                  std::to_string(e->contains) + ", expected " + std::to_string(bits);
    }
    return bits;
  }
  uint8_t exprs(ast::List<ast::Expr> list) {
    uint8_t bits = 0;
    for (const ast::Expr* e : list) bits |= expr(e);
    return bits;
  }
  uint8_t generators(ast::List<ast::Comprehension> list) {
    uint8_t bits = 0;
    for (const ast::Comprehension* g : list) bits |= expr(g->target) | expr(g->iter) | exprs(g->ifs);
    return bits;
  }
  uint8_t args(ast::List<ast::Arg> list) {
    uint8_t bits = 0;
    for (const ast::Arg* a : list) bits |= arg(a);
    return bits;
  }
  uint8_t arg(const ast::Arg* a) {
    return a == nullptr ? 0 : expr(a->annotation) | expr(a->default_value);
  }
  uint8_t arguments(const ast::Arguments& a) {
    return args(a.posonlyargs) | args(a.args) | args(a.kwonlyargs) | arg(a.vararg) | arg(a.kwarg);
  }
  void type_params(ast::List<ast::TypeParam> params) {
    for (const ast::TypeParam* p : params) {
      if (const auto* v = ast::dyn_as<ast::TypeVar>(p)) expr(v->bound);
    }
  }
  void pattern(const ast::Pattern* p) {
    using namespace ast;
    if (p == nullptr) return;
    switch (p->kind) {
      case PatternKind::MatchValue: expr(as<MatchValue>(*p).value); return;
      case PatternKind::MatchSingleton: return;
      case PatternKind::MatchSequence: for (const Pattern* q : as<MatchSequence>(*p).patterns) pattern(q); return;
      case PatternKind::MatchMapping:
        exprs(as<MatchMapping>(*p).keys);
        for (const Pattern* q : as<MatchMapping>(*p).patterns) pattern(q);
        return;
      case PatternKind::MatchClass:
        expr(as<MatchClass>(*p).cls);
        for (const Pattern* q : as<MatchClass>(*p).patterns) pattern(q);
        for (const Pattern* q : as<MatchClass>(*p).kwd_patterns) pattern(q);
        return;
      case PatternKind::MatchStar: return;
      case PatternKind::MatchAs: pattern(as<MatchAs>(*p).pattern); return;
      case PatternKind::MatchOr: for (const Pattern* q : as<MatchOr>(*p).patterns) pattern(q); return;
    }
  }
  void body(ast::List<ast::Stmt> stmts) {
    for (const ast::Stmt* s : stmts) stmt(*s);
  }
  void stmt(const ast::Stmt& s) {
    using namespace ast;
    switch (s.kind) {
      case StmtKind::FunctionDef:
      case StmtKind::AsyncFunctionDef: {
        const auto& n = as<FunctionDef>(s);
        arguments(*n.args);
        body(n.body);
        exprs(n.decorator_list);
        expr(n.returns);
        type_params(n.type_params);
        return;
      }
      case StmtKind::ClassDef: {
        const auto& n = as<ClassDef>(s);
        exprs(n.bases);
        for (const Keyword* k : n.keywords) expr(k->value);
        body(n.body);
        exprs(n.decorator_list);
        type_params(n.type_params);
        return;
      }
      case StmtKind::Return: expr(as<Return>(s).value); return;
      case StmtKind::Delete: exprs(as<Delete>(s).targets); return;
      case StmtKind::Assign: exprs(as<Assign>(s).targets); expr(as<Assign>(s).value); return;
      case StmtKind::TypeAlias:
        expr(as<TypeAlias>(s).name);
        type_params(as<TypeAlias>(s).type_params);
        expr(as<TypeAlias>(s).value);
        return;
      case StmtKind::AugAssign: expr(as<AugAssign>(s).target); expr(as<AugAssign>(s).value); return;
      case StmtKind::AnnAssign:
        expr(as<AnnAssign>(s).target);
        expr(as<AnnAssign>(s).annotation);
        expr(as<AnnAssign>(s).value);
        return;
      case StmtKind::For:
      case StmtKind::AsyncFor: {
        const auto& n = as<For>(s);
        expr(n.target);
        expr(n.iter);
        body(n.body);
        body(n.orelse);
        return;
      }
      case StmtKind::While: expr(as<While>(s).test); body(as<While>(s).body); body(as<While>(s).orelse); return;
      case StmtKind::If: expr(as<If>(s).test); body(as<If>(s).body); body(as<If>(s).orelse); return;
      case StmtKind::With:
      case StmtKind::AsyncWith:
        for (const WithItem* item : as<With>(s).items) {
          expr(item->context_expr);
          expr(item->optional_vars);
        }
        body(as<With>(s).body);
        return;
      case StmtKind::Match:
        expr(as<Match>(s).subject);
        for (const MatchCase* c : as<Match>(s).cases) {
          pattern(c->pattern);
          expr(c->guard);
          body(c->body);
        }
        return;
      case StmtKind::Raise: expr(as<Raise>(s).exc); expr(as<Raise>(s).cause); return;
      case StmtKind::Try:
      case StmtKind::TryStar: {
        const auto& n = as<Try>(s);
        body(n.body);
        for (const ExceptHandler* h : n.handlers) {
          expr(h->type);
          body(h->body);
        }
        body(n.orelse);
        body(n.finalbody);
        return;
      }
      case StmtKind::Assert: expr(as<Assert>(s).test); expr(as<Assert>(s).msg); return;
      case StmtKind::Expr: expr(as<ExprStmt>(s).value); return;
      case StmtKind::Import:
      case StmtKind::ImportFrom:
      case StmtKind::Global:
      case StmtKind::Nonlocal:
      case StmtKind::Pass:
      case StmtKind::Break:
      case StmtKind::Continue:
        return;
    }
  }

  std::optional<std::string> mismatch_;
};

}  // namespace tarn::python::test_support
